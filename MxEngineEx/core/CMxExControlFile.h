// The control file: another program steers a running framework instance by dropping a small XML file (root
// "mx_set") at the path the host's option "/control_file" names. The main window looks every 200 ms; a valid
// file is deleted and its entries are carried out in order: menu commands and variable writes. The writer
// waits for the file to go before it writes the next one.
//
// Since whoever can write the file runs commands and sets any variable, a file is honoured only in a folder
// that belongs to the user and to nobody else (no rights for group or others), and only when it is a regular
// file of the user's own; anything else is refused with an entry in the event log and left where it is.
#pragma once

#include <string>

class CMxExApp;

class CMxExControlFile {
public:
    enum class Result {
        NoOption, // the option is not given: polling ends
        Nothing,  // no file, or one that is refused or not valid: looked at again on the next tick
        Done,     // the file was deleted and carried out
    };

    // Larger files are no control files.
    static constexpr std::size_t kMaxBytes = 1 << 20;

    explicit CMxExControlFile(CMxExApp* hub) : app(hub) {}

    // One look at the path.
    Result Poll();

private:
    void Refuse(const std::string& reason);

    CMxExApp* const app;
    // The last refusal, so that a file left in place is reported once and not every 200 ms.
    std::string lastRefusal_;
};
