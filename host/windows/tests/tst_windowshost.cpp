// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The host's Windows layer as Windows (or Wine) runs it. One part per run, named by the first
// argument; each line says PASS, FAIL or NOTE, and the exit code is 0 when nothing failed.
#include "host/windows/console.h"
#include "host/windows/systemtheme.h"
#include "host/windows/tests/layercheck.h"

#include <dwmapi.h>
#include <io.h>
#include <shellapi.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using WindowsHost::TitleBar;

using LayerCheck::check;
using LayerCheck::note;

// Copies ASCII and turns every other UTF-16 unit into one '?', so a character stored as a
// surrogate pair gives two. Good enough for printed check lines and for the markers, which are
// plain ASCII.
std::string narrow(std::wstring_view text)
{
    std::string out;
    for (const wchar_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// ---- theme ----------------------------------------------------------------------------------

constexpr DWORD immersiveDarkModeAttribute = 20;

LRESULT CALLBACK plainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcW(window, message, wparam, lparam);
}

// The window is created without WS_VISIBLE and so never appears. A failed registration is not
// tested here: creation then fails too and gives null, which theme() checks.
HWND makeTopLevelWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = plainWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KorvaneLayerTest";
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, windowClass.lpszClassName, L"Korvane", WS_OVERLAPPEDWINDOW, 10, 10, 640, 360,
                           nullptr, nullptr, windowClass.hInstance, nullptr);
}

// The expected word replaces the title bar computed from the registry, so the run fails when the
// user's setting differs from it. With "current" the computed one stays, and only the steps after
// the first check can fail. An unknown word returns 2 before a window is made.
int theme(std::wstring_view expected)
{
    // applySystemTheme reads the registry again by itself, so the setting must not change while
    // this part runs.
    const auto value = WindowsHost::appsUseLightTheme();
    TitleBar wanted = WindowsHost::titleBarFor(value);
    if (expected == L"dark")
        wanted = TitleBar::dark;
    else if (expected == L"light")
        wanted = TitleBar::light;
    else if (expected == L"unchanged")
        wanted = TitleBar::unchanged;
    else if (expected != L"current")
        return 2;
    check(WindowsHost::titleBarFor(value) == wanted, "the user's theme setting gives the title bar expected");

    const HWND window = makeTopLevelWindow();
    check(window != nullptr, "a top-level window is made");
    const WindowsHost::AppliedTheme applied = WindowsHost::applySystemTheme(window);
    check(applied.titleBar == wanted, "the title bar asked for is the one the setting gives");
    if (wanted == TitleBar::unchanged) {
        check(!applied.status, "without a readable setting the window manager is not asked");
    } else {
        // The status is tested for presence first, because dereferencing an empty optional is
        // undefined.
        check(applied.status && SUCCEEDED(*applied.status),
              "the window manager takes the title bar attribute");
        BOOL dark = -1;
        // Any nonzero BOOL means dark, hence the comparison with FALSE below before the result is
        // matched against a C++ bool.
        const HRESULT read = DwmGetWindowAttribute(window, immersiveDarkModeAttribute, &dark, sizeof(dark));
        if (SUCCEEDED(read))
            check((dark != FALSE) == (wanted == TitleBar::dark),
                  "the window reports the title bar asked for");
        else
            note("this window manager does not report window attributes back (Wine's DWM accepts and forgets "
                 "them), so the colour of the title bar itself is not checked here");
    }

    // A theme change can arrive for a window that is already gone.
    DestroyWindow(window);
    // The old handle value is passed on purpose. Only the presence of a status is compared, not
    // its value, since the window manager may well answer with an error for a window that no
    // longer exists.
    const WindowsHost::AppliedTheme late = WindowsHost::applySystemTheme(window);
    check(late.titleBar == wanted && late.status.has_value() == applied.status.has_value(),
          "a destroyed window gets the same answer, without a crash");
    return LayerCheck::exitCode();
}

// ---- messages -------------------------------------------------------------------------------

int messages()
{
    // One message and the answer wanted for it. The setting travels as lParam, so nullptr becomes
    // 0, the case isSystemThemeChange must not dereference.
    struct Case
    {
        const char *name;
        UINT message;
        const wchar_t *setting;
        bool change;
    };
    // Repeated here because the constant in systemtheme.cpp sits in an unnamed namespace; both
    // must keep the same value.
    constexpr UINT dwmColorizationColorChanged = 0x0320;
    const Case cases[] = {
        {"the switch between light and dark apps is a theme change", WM_SETTINGCHANGE, L"ImmersiveColorSet",
         true},
        {"a new accent colour is a theme change", dwmColorizationColorChanged, nullptr, true},
        {"another setting is no theme change", WM_SETTINGCHANGE, L"intl", false},
        {"a setting change without a name is no theme change", WM_SETTINGCHANGE, nullptr, false},
        {"a paint message is no theme change", WM_PAINT, nullptr, false},
    };
    for (const Case &c : cases) {
        // No message is sent: the structure is filled by hand and handed over directly, so the
        // string pointer stays valid for the comparison.
        MSG message{};
        message.message = c.message;
        message.lParam = reinterpret_cast<LPARAM>(c.setting);
        check(WindowsHost::isSystemThemeChange(&message) == c.change, c.name);
    }
    return LayerCheck::exitCode();
}

// ---- console --------------------------------------------------------------------------------

const wchar_t *const stdoutMarker = L"korvane-console-out";
// Differs from the other marker in its last letters, so finding one never counts as finding both.
// Keep both in ASCII, or narrow() would change them before the search in the log file.
const wchar_t *const stderrMarker = L"korvane-console-err";

// What the console window of this process shows, from the top to the cursor's line.
std::wstring consoleText()
{
    // CONOUT$ names the screen buffer of the attached console wherever the standard handles point.
    // Read access is needed to get the characters back. Without a console the open fails and the
    // text is empty, so a search for a marker fails as well.
    const HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return {};
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::wstring text;
    if (GetConsoleScreenBufferInfo(out, &info)) {
        // One character per cell, rows joined without line breaks: 120 columns with the cursor on
        // row 2 give 120 * 3 = 360. A marker that wraps at the right edge therefore still reads as
        // one piece.
        text.resize(static_cast<size_t>(info.dwSize.X) * static_cast<size_t>(info.dwCursorPosition.Y + 1));
        DWORD read = 0;
        ReadConsoleOutputCharacterW(out, text.data(), static_cast<DWORD>(text.size()), COORD{0, 0}, &read);
        text.resize(read);
    }
    CloseHandle(out);
    return text;
}

// Wine's ntdll exports this function and Windows' does not. consoleChild uses the answer to allow
// its detour through the handles on Wine only, so that on Windows a stream that failed to reopen
// still makes the test fail.
bool runningOnWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// WriteConsoleW works on console handles only, not on files or pipes. Its result is not checked
// here; text that did not arrive is noticed when the console is searched for the markers.
void writeHandle(DWORD which, const wchar_t *text)
{
    const HANDLE handle = GetStdHandle(which);
    DWORD written = 0;
    const std::wstring line = std::wstring(text) + L"\n";
    WriteConsoleW(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Exit codes of the child: the outcome it expected (0), or that outcome with its output written
// through the Windows handles because the C runtime could not take the console (1); another
// outcome (10 + outcome); the output missing from a console it opened itself (20).
constexpr long childPassed = 0;
constexpr long childPassedThroughHandles = 1;

// The child: attach as the program does and write to both streams.
int consoleChild(std::wstring_view expected)
{
    // Has to run before any output, since it decides where the streams lead.
    const WindowsHost::Console outcome = WindowsHost::attachConsole();
    long passed = childPassed;
    // The detour below is taken only if all three hold: a console was reached, at least one stream
    // has no descriptor (_fileno is negative then), and this is Wine.
    if (outcome == WindowsHost::Console::none || (_fileno(stdout) >= 0 && _fileno(stderr) >= 0) ||
        !runningOnWine()) {
        std::printf("%ls\n", stdoutMarker);
        std::fflush(stdout);
        std::wcerr << stderrMarker << std::endl;
    } else {
        // Wine's C runtime refuses to reopen a stream that started without a handle, which
        // Windows' does; the console itself is still checked through the handles it gave us.
        writeHandle(STD_OUTPUT_HANDLE, stdoutMarker);
        writeHandle(STD_ERROR_HANDLE, stderrMarker);
        passed = childPassedThroughHandles;
    }
    // Any word other than "parent" or "created", even an empty one, counts as none.
    const WindowsHost::Console wanted = expected == L"parent"    ? WindowsHost::Console::parent
                                        : expected == L"created" ? WindowsHost::Console::created
                                                                 : WindowsHost::Console::none;
    // Gives 10 for none, 11 for parent and 12 for created, so the exit code tells the test which
    // outcome came instead of the expected one.
    if (outcome != wanted)
        return 10 + static_cast<int>(outcome);
    // This console closes when the child, its only process, ends, so the text must be checked now.
    // For "parent" the test program reads its own console after the child has ended.
    if (outcome == WindowsHost::Console::created) {
        // Nobody else can look at a console this process opened itself.
        const std::wstring text = consoleText();
        if (text.find(stdoutMarker) == std::wstring::npos || text.find(stderrMarker) == std::wstring::npos)
            return 20;
    }
    return passed;
}

// Accepts 0 and 1 and refuses the rest, including -1 for a child that did not start. Every call
// with 1 prints the note, so a second call for the same code repeats it.
bool childPassedOn(long exitCode)
{
    if (exitCode == childPassedThroughHandles) {
        note("Wine's C runtime cannot reopen a standard stream that started without a handle, so this "
             "child wrote through the console handles it was given instead");
        return true;
    }
    return exitCode == childPassed;
}

// How runChild starts the child. The defaults give a program that does not inherit the test's
// console, so that it has to attach by itself. The output handle stays the caller's to close and
// must be inheritable.
struct Child
{
    DWORD flags = DETACHED_PROCESS;
    bool underDebugger = false;
    HANDLE output = nullptr; // handed over as standard output and error when set
};

// Runs this program again with the arguments; gives its exit code, or -1 when it did not start.
long runChild(const std::wstring &arguments, const Child &how)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The quotes keep a path with spaces in one argument. The string must be a writable one, as
    // CreateProcessW may modify its command line buffer.
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // Handles are inherited only in this case; otherwise the child starts with no output handles
    // from the test, which is the state attachConsole has to repair.
    if (how.output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = how.output;
        startup.hStdError = how.output;
    }
    PROCESS_INFORMATION process{};
    // Debugging ties the child to this thread: the event loop below must stay on the thread that
    // calls CreateProcessW.
    const DWORD flags = how.flags | (how.underDebugger ? DEBUG_ONLY_THIS_PROCESS : 0);
    if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, how.output != nullptr, flags, nullptr,
                        nullptr, &startup, &process))
        return -1;
    DWORD exitCode = 0;
    if (how.underDebugger) {
        // A debugger that only lets the child run: without it IsDebuggerPresent stays false.
        for (;;) {
            DEBUG_EVENT event{};
            if (!WaitForDebugEvent(&event, INFINITE))
                break;
            DWORD answer = DBG_CONTINUE;
            switch (event.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                // The file handle in this event belongs to the debugger, as does the one for each
                // loaded DLL; left open, they would pile up here.
                if (event.u.CreateProcessInfo.hFile)
                    CloseHandle(event.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (event.u.LoadDll.hFile)
                    CloseHandle(event.u.LoadDll.hFile);
                break;
            case EXCEPTION_DEBUG_EVENT:
                // A debugged process hits a breakpoint while it starts, and that one must be
                // swallowed or the child would die of it. Other exceptions go back to the child's
                // own handlers.
                if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                    answer = DBG_EXCEPTION_NOT_HANDLED;
                break;
            default:
                break;
            }
            // The child stands still from each event until this call. The exit event needs it too,
            // before the loop is left, or the process would never finish and the wait below would
            // hang.
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, answer);
            if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT &&
                event.dwProcessId == process.dwProcessId)
                break;
        }
    }
    // For a child without a debugger this is the only wait. The exit code is final only once the
    // process has ended.
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // long has 32 bits on Windows, so a crash code such as 0xC0000005 turns negative and matches
    // none of the child's codes.
    return static_cast<long>(exitCode);
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty text, which then fails
// the search for the markers.
std::string readFile(const wchar_t *path)
{
    std::string text;
    if (FILE *file = _wfopen(path, L"rb")) {
        char buffer[512];
        for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

// Runs the child in four settings that depend on this process's own console: the first two need
// one to attach to, the last two need none. Their order and the FreeConsole calls between them
// therefore matter.
int console()
{
    // Started from a console: the program's output shows there.
    FreeConsole();
    // A process can have only one console, so AllocConsole would fail without the FreeConsole
    // before it.
    check(AllocConsole() != FALSE, "the test opens a console for its child");
    long exitCode = runChild(L"console-child parent", {});
    // runChild returns after the child has ended, so everything it wrote is on the screen by now.
    const std::wstring shown = consoleText();
    check(childPassedOn(exitCode), "a program started from a console attaches to it");
    check(shown.find(stdoutMarker) != std::wstring::npos, "its standard output shows in that console");
    check(shown.find(stderrMarker) != std::wstring::npos, "its standard error shows in that console");

    // Started from a console with its output redirected to a file: the file keeps it.
    wchar_t folder[MAX_PATH];
    wchar_t logPath[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // With 0 as its number the call also creates the empty file to reserve the name; CREATE_ALWAYS
    // below then overwrites it.
    GetTempFileNameW(folder, L"kvn", 0, logPath);
    // The last member marks the handle as inheritable; without it the child could not use the
    // handle even with inheritance switched on.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE log =
        CreateFileW(logPath, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    Child redirected;
    redirected.output = log;
    exitCode = runChild(L"console-child parent", redirected);
    // The file was opened without delete sharing, so this handle must be closed for DeleteFileW to
    // work.
    CloseHandle(log);
    const std::string logged = readFile(logPath);
    DeleteFileW(logPath);
    // Compared with childPassed alone: both streams already have a file here, so the detour
    // through console handles would be wrong.
    check(exitCode == childPassed, "a redirected program started from a console attaches to it");
    check(logged.find(narrow(stdoutMarker)) != std::string::npos &&
              logged.find(narrow(stderrMarker)) != std::string::npos,
          "its redirected output stays in the file");
    // Otherwise the next child would attach to this console and end with 11 instead of 0.
    FreeConsole();

    // Started from the desktop: there is no console, and writing to none does no harm.
    check(runChild(L"console-child none", {}) == childPassed,
          "a program started without a console stays without one");

    // Started by a debugger without a console: a new console opens and shows the output.
    Child debugged;
    // AttachConsole finds no console in the parent, IsDebuggerPresent is true in the child, and so
    // attachConsole goes on to AllocConsole.
    debugged.underDebugger = true;
    exitCode = runChild(L"console-child created", debugged);
    check(childPassedOn(exitCode), "under a debugger a new console opens and shows both streams");
    // The number separates a wrong outcome (10 to 12) from missing output (20).
    if (!childPassedOn(exitCode))
        std::printf("  the child ended with %ld\n", exitCode);
    return LayerCheck::exitCode();
}

// ---- resources ------------------------------------------------------------------------------

std::wstring versionString(const std::vector<BYTE> &block, const std::wstring &translation,
                           const wchar_t *name)
{
    // Builds a path such as \StringFileInfo\040904b0\ProductName. The block must not be empty; the
    // caller makes sure by asking only after a translation was found.
    const std::wstring key = L"\\StringFileInfo\\" + translation + L"\\" + name;
    void *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), key.c_str(), &value, &length) || !value || length == 0)
        return {};
    // The value points into the block, so it is copied. The length counts the closing null:
    // "Korvane" is reported as 8 and copied as 7. The test for 0 above keeps the subtraction from
    // wrapping.
    return std::wstring(static_cast<const wchar_t *>(value), length - 1);
}

// context: an activation context, or null for the one the loader made for this process.
std::wstring actCtxSetting(HANDLE context, const wchar_t *ns, const wchar_t *name)
{
    // A setting that is absent or does not fit makes the query fail, and the empty result then
    // fails the caller's comparison.
    wchar_t value[128]{};
    SIZE_T written = 0;
    if (!QueryActCtxSettingsW(0, context, ns, name, value, std::size(value), &written))
        return {};
    return value;
}

// The resources of a program file: this test program's own when `path` is empty (the loader has
// then applied its manifest to this process), else those of the file named, read as Explorer and the
// loader read them.
int resources(const std::wstring &path)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring file = path.empty() ? std::wstring(self) : path;
    // The program's own handle is not counted and must not be freed. Another file is mapped as
    // data only, so none of its code runs, and it is released at the end.
    const HMODULE module = path.empty()
                               ? GetModuleHandleW(nullptr)
                               : LoadLibraryExW(file.c_str(), nullptr,
                                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    check(module != nullptr, "the program file opens");
    HANDLE context = nullptr;
    if (!path.empty()) {
        ACTCTXW request{};
        request.cbSize = sizeof(request);
        request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        request.lpSource = file.c_str();
        // 1 is the resource id under which a program file carries its manifest.
        request.lpResourceName = MAKEINTRESOURCEW(1);
        context = CreateActCtxW(&request);
        check(context != INVALID_HANDLE_VALUE, "the program file's manifest makes an activation context");
        // Failure is INVALID_HANDLE_VALUE, not null. Null would mean this process's own context in
        // the queries below.
        if (context == INVALID_HANDLE_VALUE)
            return LayerCheck::exitCode();
    }

    // The version block, as Explorer's properties read it.
    DWORD ignored = 0;
    // The size is 0 for a file without version information. The block is then empty, and each
    // later query tests for that before it touches the data.
    std::vector<BYTE> block(GetFileVersionInfoSizeW(file.c_str(), &ignored));
    check(!block.empty() &&
              GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(block.size()), block.data()),
          "the program file has a version block");
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The order counts: fixed is dereferenced only after the query succeeded and the length covers
    // the whole structure.
    const bool hasFixed = !block.empty() &&
                          VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) &&
                          length >= sizeof(VS_FIXEDFILEINFO) && fixed->dwSignature == 0xFEEF04BD;
    check(hasFixed, "the version block has its numeric part");
    if (hasFixed) {
        char text[64];
        // Each 32-bit half packs two 16-bit numbers: 0x00010002 and 0x00030004 print as 1.2.3.4.
        std::snprintf(text, sizeof(text), "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
                      LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                      LOWORD(fixed->dwFileVersionLS));
        std::printf("  file version %s\n", text);
        check(std::string_view(text) == KORVANE_EXPECTED_VERSION, "the file version is this build's");
        check(fixed->dwProductVersionMS == fixed->dwFileVersionMS &&
                  fixed->dwProductVersionLS == fixed->dwFileVersionLS,
              "the product version is the file version");
        check(fixed->dwFileType == VFT_APP, "the file is marked as a program");
    }
    struct Translation
    {
        WORD language;
        WORD codePage;
    } *translation = nullptr;
    // The block may list several language pairs; one complete pair is enough, and only the first
    // is read.
    const bool hasTranslation = !block.empty() &&
                                VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                                               reinterpret_cast<void **>(&translation), &length) &&
                                length >= sizeof(Translation);
    check(hasTranslation && translation->language == 0x0409 && translation->codePage == 1200,
          "the texts are declared as US English in Unicode");
    if (hasTranslation) {
        wchar_t name[16];
        // The string tables are named by both numbers in hexadecimal: 0x0409 and 1200 give
        // "040904b0", eight characters that fit the buffer with their null.
        std::swprintf(name, std::size(name), L"%04x%04x", translation->language, translation->codePage);
        // The empty wide literal joins with the macro's literal at compile time and makes the
        // whole text wide.
        const std::wstring expectedText = L"" KORVANE_EXPECTED_VERSION_TEXT;
        struct Text
        {
            const wchar_t *name;
            std::wstring value;
        };
        const Text texts[] = {{L"ProductName", L"Korvane"},   {L"FileDescription", L"Korvane"},
                              {L"InternalName", L"Korvane"},  {L"OriginalFilename", L"Korvane.exe"},
                              {L"FileVersion", expectedText}, {L"ProductVersion", expectedText}};
        for (const Text &t : texts) {
            const std::wstring found = versionString(block, name, t.name);
            const std::string what =
                narrow(t.name) + " is \"" + narrow(t.value) + "\" (found \"" + narrow(found) + "\")";
            check(found == t.value, what);
        }
    }

    // Icon 101: the group the window class and Explorer take, with every size down to 16 pixels.
    const HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    check(group != nullptr, "the program has the icon group 101");
    if (group) {
        // The bytes lie inside the module and need no freeing, but they must be read before
        // FreeLibrary below.
        const auto *bytes = static_cast<const BYTE *>(LockResource(LoadResource(module, group)));
        const DWORD size = SizeofResource(module, group);
        std::set<int> widths;
        bool imagesPresent = true;
        // The header takes 6 bytes with the count at offset 4. The loop also tests that each entry
        // lies within the resource: the third ends at 6 + 14 * 3 = 48, so a count larger than the
        // data cannot lead past its end.
        const WORD count = size >= 6 ? *reinterpret_cast<const WORD *>(bytes + 4) : 0;
        // Each entry: width, height, colours, reserved, planes, bits, size, resource id (14 bytes).
        for (WORD i = 0; i < count && 6u + 14u * (i + 1u) <= size; ++i) {
            const BYTE *entry = bytes + 6 + 14 * i;
            // A byte ends at 255, so the format stores a width of 256 as 0.
            widths.insert(entry[0] == 0 ? 256 : entry[0]);
            const WORD id = *reinterpret_cast<const WORD *>(entry + 12);
            // Once false it stays false, so one missing image fails the check after the loop.
            imagesPresent = imagesPresent && FindResourceW(module, MAKEINTRESOURCEW(id), RT_ICON) != nullptr;
        }
        check(widths.count(16) == 1 && widths.count(32) == 1 && widths.count(256) == 1,
              "the icon group holds 16, 32 and 256 pixel images");
        check(imagesPresent, "every image the group names is in the file");
        for (const int side : {16, 256}) {
            const auto icon =
                static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(101), IMAGE_ICON, side, side, 0));
            // Zeroed so that the clean-up below skips bitmaps that were never made. GetIconInfo
            // hands out new bitmaps which the caller must delete, apart from the icon itself.
            ICONINFO info{};
            BITMAP bitmap{};
            // An icon without colour has only a mask, and that holds two images one above the
            // other; hence the check compares the width and not the height.
            const bool loaded =
                icon && GetIconInfo(icon, &info) &&
                GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
            const std::string what = "the icon loads at " + std::to_string(side) + " pixels";
            check(loaded && bitmap.bmWidth == side, what);
            if (info.hbmColor)
                DeleteObject(info.hbmColor);
            if (info.hbmMask)
                DeleteObject(info.hbmMask);
            if (icon)
                DestroyIcon(icon);
        }
    }

    // The manifest, as the loader takes it into an activation context.
    check(actCtxSetting(context, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness") ==
              L"PerMonitorV2",
          "the manifest asks for per-monitor DPI awareness version 2");
    check(actCtxSetting(context, L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware") ==
              L"true/pm",
          "older systems get per-monitor DPI awareness");
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION runLevel{};
    const bool hasRunLevel = QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext,
                                          &runLevel, sizeof(runLevel), nullptr) != FALSE;
    check(hasRunLevel && runLevel.RunLevel == ACTCTX_RUN_LEVEL_AS_INVOKER && !runLevel.UiAccess,
          "the program runs as the user who starts it");
    // Only this process's own manifest was applied to it, so the awareness in effect says nothing
    // about a file that was merely mapped.
    if (path.empty()) {
        const DPI_AWARENESS awareness = GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext());
        check(awareness == DPI_AWARENESS_PER_MONITOR_AWARE, "the program runs per-monitor DPI aware");
    } else {
        // Both were acquired only for a named file, and all queries that use them are done.
        ReleaseActCtx(context);
        FreeLibrary(module);
    }
    return LayerCheck::exitCode();
}

} // namespace

// Picks the part to run. The command line is split anew because wWinMain's own text parameter is
// not divided into arguments; here index 0 is the program and the part comes at 1.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int count = 0;
    LPWSTR *arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    const std::wstring part = count > 1 ? arguments[1] : L"";
    const std::wstring argument = count > 2 ? arguments[2] : L"";
    // The array and its strings are one allocation, so both arguments are copied before this call.
    LocalFree(arguments);
    if (part == L"theme")
        return theme(argument);
    if (part == L"messages")
        return messages();
    if (part == L"console")
        return console();
    if (part == L"console-child")
        return consoleChild(argument);
    if (part == L"resources")
        return resources(argument);
    std::fputs("usage: tst_windowshost theme dark|light|unchanged|current | messages | console | resources "
               "[PROGRAM]\n",
               stderr);
    // Differs from the 1 of a failed check, so a mistyped part is not taken for a failing test.
    return 2;
}
