// A second-order section with fixed coefficients from the process-wide table of sections designed for a 100
// Hz sample rate, chosen by the nearest frequency key.
#pragma once

class CBWTFilterBW2O {
public:
    // Fills the process-wide table on the first construction.
    CBWTFilterBW2O();

    // Takes the coefficients of the table key nearest to key (ties go to the smaller key); key 0 turns the
    // section into a pass-through. The running state is kept.
    bool SetFreq(int key, bool highPass);
    float BiquadStep(float x);
    // Clears the running state; coefficients and key stay.
    void Reset();

    // The table key in use, 0 when the section is off.
    int GetKey() const { return key_; }

private:
    int key_ = 0;
    bool highPass_ = false;
    bool set_ = false;
    float b0_ = 0.0f;
    float b1_ = 0.0f;
    float b2_ = 0.0f;
    float a1_ = 0.0f;
    float a2_ = 0.0f;
    float y1_ = 0.0f;
    float y2_ = 0.0f;
    float x1_ = 0.0f;
    float x2_ = 0.0f;
};
