// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/update/installjournal.h"

#include "app/update/filesteps.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace Update {
namespace {

// Every build reads this form: the journal a build writes may be replayed by the next one.
const std::string journalHeader = "korvane install journal 1\n";
const std::string replaceWord = "replace ";
const std::string createWord = "create ";

// Anything but letters, digits and "._-/" is written as %XX, so a name never breaks a line.
std::string encoded(const std::string &relative)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : relative) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || c == '.' || c == '_' || c == '-' || c == '/';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        }
    }
    return out;
}

std::optional<std::string> decoded(const std::string &text)
{
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = value(text[i + 1]);
        const int low = value(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// A path inside the program folder, whatever the journal says: relative, no "..", no empty part.
bool isInsideFolder(const std::string &relative)
{
    if (relative.empty() || relative.front() == '/' || relative.find('\\') != std::string::npos ||
        relative.find(':') != std::string::npos || relative.find('\0') != std::string::npos)
        return false;
    std::stringstream parts(relative);
    std::string part;
    std::size_t count = 0;
    while (std::getline(parts, part, '/')) {
        if (part.empty() || part == "." || part == "..")
            return false;
        ++count;
    }
    return count > 0 && relative.back() != '/';
}

struct Entry
{
    bool replaced = false;
    std::string relative;
};

// The steps of a journal; only whole lines count: a line cut by a kill was not yet acted on.
std::optional<std::vector<Entry>> entriesOf(const std::string &text)
{
    if (text.size() < journalHeader.size())
        return journalHeader.compare(0, text.size(), text) == 0 ? std::optional(std::vector<Entry>{})
                                                                : std::nullopt;
    if (text.compare(0, journalHeader.size(), journalHeader) != 0)
        return std::nullopt;
    std::vector<Entry> entries;
    std::size_t start = journalHeader.size();
    for (std::size_t end = text.find('\n', start); end != std::string::npos; end = text.find('\n', start)) {
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        Entry entry;
        std::string rest;
        if (line.rfind(replaceWord, 0) == 0) {
            entry.replaced = true;
            rest = line.substr(replaceWord.size());
        } else if (line.rfind(createWord, 0) == 0) {
            rest = line.substr(createWord.size());
        } else {
            return std::nullopt;
        }
        const auto relative = decoded(rest);
        if (!relative || !isInsideFolder(*relative))
            return std::nullopt;
        entry.relative = *relative;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<std::string> readJournal(const fs::path &file)
{
    std::error_code error;
    if (fs::symlink_status(file, error).type() != fs::file_type::regular)
        return std::nullopt;
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        if (in.bad())
            return std::nullopt;
        return text.str();
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The journal holds names in UTF-8 on every system; a plain std::string would be read in the
// system's code page on Windows, and a name beyond it would lead somewhere else.
fs::path pathOf(const std::string &utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

bool endsWithOld(const fs::path &name)
{
    // Compared as the system spells names, so no name needs converting.
    static const fs::path::string_type suffix = fs::path(".old").native();
    const fs::path::string_type &text = name.native();
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool sameFile(const fs::path &a, const fs::path &b)
{
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

} // namespace

fs::path journalFile(const fs::path &programFolder)
{
    return programFolder / ".update_journal";
}

fs::path oldFileOf(const fs::path &target)
{
    fs::path old = target;
    old += ".old";
    return old;
}

fs::path incomingFileOf(const fs::path &target)
{
    fs::path incoming = target;
    incoming += ".update-new";
    return incoming;
}

std::unique_ptr<InstallLock> InstallLock::tryTake(const fs::path &programFolder)
{
    const FileSteps::Handle handle = FileSteps::takeLock(programFolder / ".update_lock");
    if (handle == -1)
        return nullptr;
    return std::unique_ptr<InstallLock>(new InstallLock(handle));
}

InstallLock::~InstallLock()
{
    FileSteps::closeHandle(m_handle);
}

InstallJournal::InstallJournal(fs::path programFolder) : m_folder(std::move(programFolder)) {}

InstallJournal::~InstallJournal()
{
    FileSteps::closeHandle(m_handle);
}

bool InstallJournal::open()
{
    m_handle = FileSteps::createForAppending(journalFile(m_folder));
    if (m_handle == -1 || !FileSteps::appendDurably(m_handle, journalHeader))
        return false;
    // The journal's own name is on the disk before anything it protects changes.
    FileSteps::flushFolder(m_folder);
    return true;
}

bool InstallJournal::noteReplace(const std::string &relative)
{
    return append(replaceWord + encoded(relative) + '\n');
}

bool InstallJournal::noteCreate(const std::string &relative)
{
    return append(createWord + encoded(relative) + '\n');
}

bool InstallJournal::append(const std::string &line)
{
    return m_handle != -1 && FileSteps::appendDurably(m_handle, line);
}

bool InstallJournal::finish()
{
    FileSteps::closeHandle(m_handle);
    m_handle = -1;
    const bool removed = FileSteps::removeFile(journalFile(m_folder));
    FileSteps::flushFolder(m_folder);
    return removed;
}

StartCleanUp replayJournal(const fs::path &programFolder, const std::string &executableName,
                           const std::function<void(int)> &beforeStep)
{
    StartCleanUp result;
    const fs::path journal = journalFile(programFolder);
    if (!FileSteps::exists(journal))
        return result;
    result.undone = true;
    const auto text = readJournal(journal);
    const auto entries = text ? entriesOf(*text) : std::nullopt;
    if (!entries) {
        // Unreadable or of a form this build does not know: the ".old" files are kept as they are.
        result.failed = true;
        return result;
    }
    int step = 0;
    const auto next = [&] {
        if (beforeStep)
            beforeStep(++step);
    };
    // Created files first, then the replaced ones get their previous file back; each target on its
    // own, so one that cannot be restored does not keep the others back.
    for (const bool replaced : {false, true}) {
        for (const Entry &entry : *entries) {
            if (entry.replaced != replaced)
                continue;
            const fs::path target = programFolder / pathOf(entry.relative);
            const fs::path incoming = incomingFileOf(target);
            if (FileSteps::exists(incoming)) {
                next();
                FileSteps::removeFile(incoming);
            }
            if (!replaced) {
                if (FileSteps::exists(target)) {
                    next();
                    result.failed |= !FileSteps::removeFile(target);
                }
                continue;
            }
            const fs::path old = oldFileOf(target);
            // Without its ".old" the target was never touched; as a second link to the same file it
            // is the previous file, and the ".old" goes with the clean-up.
            if (!FileSteps::exists(old) || sameFile(old, target))
                continue;
            next();
            if (!FileSteps::replace(old, target))
                result.failed = true;
            else if (entry.relative == executableName)
                result.programReplaced = true;
        }
    }
    for (const Entry &entry : *entries)
        FileSteps::flushFolder((programFolder / pathOf(entry.relative)).parent_path());
    if (result.failed)
        return result;
    next();
    InstallJournal done(programFolder);
    if (!done.finish())
        result.failed = true;
    return result;
}

void removeOldFiles(const fs::path &programFolder)
{
    std::error_code error;
    fs::recursive_directory_iterator it(programFolder, fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        const fs::path &path = it->path();
        std::error_code ignored;
        if (endsWithOld(path.filename()) && it->symlink_status(ignored).type() == fs::file_type::regular)
            fs::remove(path, ignored);
    }
}

StartCleanUp cleanUpAtStart(const fs::path &programFolder, const std::string &executableName)
try {
    const auto lock = InstallLock::tryTake(programFolder);
    if (!lock) {
        StartCleanUp busy;
        busy.busy = true;
        return busy;
    }
    StartCleanUp result = replayJournal(programFolder, executableName);
    // While the journal stays the ".old" files are the previous build: they stay too.
    if (!result.failed)
        removeOldFiles(programFolder);
    return result;
} catch (const std::exception &) {
    // Out of memory at the start of the program: the files stay for the next start.
    StartCleanUp failed;
    failed.failed = true;
    return failed;
}

} // namespace Update
