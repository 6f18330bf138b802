// The hub's command dispatcher behind OnMenu and GetMenuState.
// Placeholder: the commands come with the framework's views; until then none is known.
#pragma once

class CMxExApp;

class CMxExMenu {
public:
    explicit CMxExMenu(CMxExApp* hub) : app(hub) {}
    bool OnMenu(int) { return false; }
    bool GetMenuState(int, int&, int&, wchar_t*) { return false; }

private:
    CMxExApp* app;
};
