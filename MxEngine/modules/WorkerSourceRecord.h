// What one worker thread found for one source slot in the current frame; the engine adds up the records of
// all workers.
#pragma once

struct WorkerSourceRecord {
    // Delta image of the worker's rows (the same pair in every slot's record).
    float deltaSum = 0.0f;
    float deltaCount = 0.0f;
    // Sums and non-zero counts of the slot's A and B result planes, where one record holds a whole frame (the
    // GPU build's); the processor's stage 7 keeps them per unit of rows.
    float aSum = 0.0f;
    float bSum = 0.0f;
    float aCount = 0.0f;
    float bCount = 0.0f;
};
