// The shell's small dialog boxes: the password box that lets the framework judge an entered password, the
// box that changes a password, the box that asks for a person's ID and the About box. The passwords
// themselves are the framework's: a box only hands over what was typed and reads the framework's verdict.
#pragma once

#include <string>

#include "platform/window/Button.h"
#include "platform/window/Dialog.h"

// The verdict variable's id names the password: the typed text goes to id - 1, a new password to id - 2.
class CPwdDlg : public mx::Dialog {
public:
    explicit CPwdDlg(int ok);
    ~CPwdDlg() override;

    static constexpr int kPasswordEdit = 1006;
    mx::Edit password;
    mx::Button okButton;

protected:
    bool OnInitDialog() override;
    // Hands the text over; the box ends only when the framework accepts it.
    void OnOK() override;

private:
    int ok_;
};

// True when the password is accepted already, else when the password box ends with OK.
bool CheckPassword(int ok);

class CPwdDlg2 : public mx::Dialog {
public:
    explicit CPwdDlg2(int ok);
    ~CPwdDlg2() override;

    static constexpr int kCurrentEdit = 1006, kNewEdit = 1009, kRepeatEdit = 1013;
    mx::Static currentLabel, newLabel, repeatLabel;
    mx::Edit current, fresh, repeat;
    mx::Button okButton;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    // OK takes clicks while the new password is typed the same twice and the current one is right.
    void UpdateOk();

    int ok_;
};

class CUserIdDlg : public mx::Dialog {
public:
    CUserIdDlg();

    // The ID: set before the box opens (the field starts with it), read after OK.
    std::wstring m_strID;
    mx::Edit id;
    mx::Button okButton;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

class CAboutDlg : public mx::Dialog {
public:
    CAboutDlg();

    mx::Static version, product;
    mx::Button okButton;

protected:
    bool OnInitDialog() override;
};
