// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/commands.h"

#include "server/apierror.h"
#include "server/backup.h"
#include "server/blobstore.h"
#include "server/commandline.h"
#include "server/configfile.h"
#include "server/crypto.h"
#include "server/packagesigning.h"
#include "server/postgres.h"
#include "server/serve.h"
#include "server/service.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace server;

namespace fs = std::filesystem;

namespace {

// Turns the words of a command line into one command's work and an exit status. runCommandLine
// picks a command function by the first word, and that function parses the rest against its own
// switches and options. Commands on stored data build a Config through dataConfig; user, put,
// versions, restore and check go through existingData, which also insists that the data is there,
// before they open a Service. publish and keygen work on files alone. Failures travel as
// exceptions up to runCommandLine, which prints them and returns 2 for a wrong command line and 1
// for other errors.
constexpr const char *kUsage = R"(usage:
  korvane-server serve [--config FILE] --data DIR [--database URL] [--listen HOST:PORT] [--tls-cert FILE --tls-key FILE]
                       [--behind-tls-proxy] [--web-root DIR] [--min-build N] [--max-upload-mb N]
                       [--lock-seconds S] [--token-idle-days D] [--retention-days D] [--threads N]
                       [--hash-cost interactive|moderate|min] [--connections-per-address N]
                       [--metrics-listen HOST:PORT] [--request-log FILE|-|off]
  korvane-server init --data DIR [--database URL] --admin NAME            (password: first line of standard input)
  korvane-server user add --data DIR [--database URL] NAME [--admin]      (password: first line of standard input)
  korvane-server user passwd --data DIR [--database URL] NAME             (password: first line of standard input)
  korvane-server user delete --data DIR [--database URL] NAME
  korvane-server user list --data DIR [--database URL]
  korvane-server put --data DIR [--database URL] --category C [--name N] [--user U] [--overwrite] [--max-upload-mb N] FILE
  korvane-server versions --data DIR [--database URL] [--category C] [--name N]
  korvane-server restore --data DIR [--database URL] --version ID [--as NAME]
  korvane-server publish --web-root DIR --package PKG.zip --version TEXT --build N [--sign-key FILE]
  korvane-server keygen --key FILE                       (writes FILE and FILE.pub, prints the public key)
  korvane-server check --data DIR [--database URL]
  korvane-server backup --data DIR [--database URL] [--replace] DEST
  korvane-server restore-backup --data NEWDIR [--database URL] [--replace] BACKUP

--database URL: a PostgreSQL connection string (postgresql://HOST/DB or "host=... dbname=...") that
several servers may share; without it the database is korvane.db in the data folder.
)";

// What an administrator reads at the terminal for a refusal; a misspelt code does not build.
struct CodeMessage
{
    ErrorCode code;
    const char *message;
};
// A code without an entry here still reaches the administrator: messageFor then prints the bare
// code. Texts may name command-line flags, as "exists" does, because they are read only at the
// terminal.
constexpr CodeMessage kMessages[] = {
    {"bad_username", "user name: 3-50 letters, numbers, dot, dash or underscore"},
    {"weak_password", "the password must be at least 8 characters"},
    {"user_exists", "this user name is already taken"},
    {"no_such_user", "this user does not exist"},
    {"bad_name", "this file name is not allowed: letters, numbers, spaces, . _ - ( ) , and the ending .xlsx"},
    {"bad_category", "the category must be akt, ostatok, menu, reports or templates"},
    {"exists", "a file with this name exists already (use --overwrite)"},
    {"empty_file", "the file is empty"},
    {"too_big", "the file is too big for the server"},
    {"not_excel", "this is not an Excel (.xlsx) workbook"},
    {"upload_not_allowed", "uploads are turned off"},
    {"not_found", "not found"},
};

const char *messageFor(const ApiError &error)
{
    for (const CodeMessage &entry : kMessages) {
        if (entry.code.code() == error.code()) {
            return entry.message;
        }
    }
    return error.code().c_str();
}

// The whole text must be digits: from_chars skips no spaces and takes no '+', and the end check
// refuses "12x", where parsing stops after 12. Empty text and numbers past 64 bits come back as an
// error in ec, and "-1" parses but fails the sign check.
std::int64_t parseInteger(const std::string &text, const std::string &what)
{
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) {
        throw UsageError(what + " must be a whole number of at least 0");
    }
    return value;
}

// A positive number up to `most`: a larger one is a typo, and past 2^63 milliseconds it would wrap.
double parseSeconds(const std::string &text, const std::string &what, double most)
{
    // stod reports how many characters it used, so "1.5h" gives 3 of 4 and is refused. When stod
    // throws, used goes back to 0; for empty text that equals the size, and the zero value is then
    // what gets it refused.
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (...) {
        used = 0;
    }
    // Written as !(value > 0) rather than value <= 0 so that "nan", which stod accepts and which
    // fails every comparison, is refused too. "inf" passes here and is stopped by the upper limit
    // below.
    if (used != text.size() || !(value > 0)) {
        throw UsageError(what + " must be a positive number");
    }
    if (!(value <= most)) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", most);
        throw UsageError(what + " must be at most " + limit);
    }
    return value;
}

// getline drops the '\n', and the '\r' of a Windows line ending is dropped here, since it would
// otherwise become part of the password. Other spaces are kept. At the end of input the result is
// an empty string, which the caller passes on as it is.
std::string readPasswordLine()
{
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// Reads at most limit + 1 bytes, so that an endless source such as a device cannot fill memory
// and a file over the limit is still seen to be over it.
std::string readFile(const fs::path &path, std::size_t limit = std::numeric_limits<std::size_t>::max() - 1)
{
    // With the error code, status does not throw for a missing path, so that case falls through to
    // the "cannot read" message below. Folders are caught first because opening one as a stream
    // can succeed and only the reading fail.
    std::error_code ec;
    const auto type = fs::status(path, ec).type();
    if (type == fs::file_type::directory) {
        throw std::runtime_error(path.string() + " is a folder, not a file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::string out;
    char buffer[65536];
    // With a limit of 10 the first read asks for at most 11 bytes; a longer file leaves out.size()
    // at 11 and ends the loop, so the caller can tell it from a file of exactly 10. The default
    // limit is one below the maximum so that limit + 1 does not wrap to 0.
    while (out.size() <= limit) {
        in.read(buffer, static_cast<std::streamsize>(std::min(sizeof buffer, limit + 1 - out.size())));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) {
            break;
        }
        out.append(buffer, got);
    }
    // Reaching the end of the file sets the eof and fail bits but not bad, so only a real read
    // error throws here, and a partly read file is not returned as if it were whole.
    if (in.bad()) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return out;
}

// Handles the settings that several commands share. A command that did not list one of these
// options has already refused it while parsing, so here it is just absent and the Config default
// stays.
void applyCommon(const CommandLine &args, Config &config)
{
    if (const auto cost = args.value("hash-cost")) {
        if (!parseHashCost(*cost, config.hashCost)) {
            throw UsageError("--hash-cost must be interactive, moderate or min");
        }
    }
    if (const auto mb = args.value("max-upload-mb")) {
        // The option counts units of 1024 * 1024 bytes: 5 becomes 5242880.
        config.maxUploadBytes = static_cast<std::size_t>(parseInteger(*mb, "--max-upload-mb")) * 1024 * 1024;
    }
}

// The data folder is required even with --database. The connection string is checked here, before
// anything tries to connect, and the error text shows the expected form rather than the value
// given, which may hold a password.
Config dataConfig(const CommandLine &args)
{
    Config config;
    config.dataDir = args.required("data");
    if (const auto database = args.value("database")) {
        if (!sql::isPostgresUrl(*database)) {
            throw UsageError("--database takes a PostgreSQL connection string: postgresql://HOST/DB or "
                             "\"host=... dbname=...\"");
        }
        config.database = *database;
    }
    applyCommon(args, config);
    return config;
}

// Where the data is, for a message: never the connection string, which may hold a password.
std::string whereData(const Config &config)
{
    return usesPostgres(config) ? "the PostgreSQL database" : config.dataDir.string();
}

// Admin commands other than init and serve work on data that exists.
Config existingData(const CommandLine &args)
{
    // Keeps a mistyped --data from being taken for a new, empty installation: without this check
    // the command would go on to open a Service on a place where init never ran.
    Config config = dataConfig(args);
    if (!hasData(config)) {
        throw std::runtime_error("no Korvane data in " + whereData(config) + " (run init first)");
    }
    return config;
}

// Splits at the last colon, because an IPv6 host has colons of its own: "[::1]:8080" gives the
// host "::1" and the port 8080, with the brackets removed. An empty host, as in ":8080", is
// refused, and so is an empty port, by parseInteger. Port 0 is accepted.
std::pair<std::string, int> parseHostPort(const std::string &text, const std::string &what)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        throw UsageError(what + " must be HOST:PORT");
    }
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const auto port = parseInteger(text.substr(colon + 1), "the port");
    if (port > 65535) {
        throw UsageError("the port must be at most 65535");
    }
    return {host, static_cast<int>(port)};
}

// Takes words by value because the settings file changes them: its words are put in front before
// parsing. Every option is then checked and converted before serve is called, so a bad setting
// stops the program before it starts serving.
int commandServe(std::vector<std::string> words, const Clock &clock)
{
    const std::set<std::string> switches{"behind-tls-proxy"};
    const std::set<std::string> options{"data",
                                        "database",
                                        "listen",
                                        "tls-cert",
                                        "tls-key",
                                        "web-root",
                                        "min-build",
                                        "max-upload-mb",
                                        "lock-seconds",
                                        "token-idle-days",
                                        "retention-days",
                                        "threads",
                                        "login-threads",
                                        "write-threads",
                                        "check-threads",
                                        "check-seconds",
                                        "hash-cost",
                                        "connections-per-address",
                                        "admission-seconds",
                                        "metrics-listen",
                                        "request-log"};
    // The file's settings come first, so that the same flag on the command line wins.
    if (const auto file = takeConfigOption(words); !file.empty()) {
        // The file gets the same switch and option lists as the command line. "config" is in
        // neither of them, so it has to be out of words before CommandLine sees them, or it would
        // be refused as unknown.
        auto fromFile = configFileWords(file, switches, options);
        words.insert(words.begin(), fromFile.begin(), fromFile.end());
    }
    const CommandLine args(words, switches, options);
    Config config = dataConfig(args);
    if (const auto listen = args.value("listen")) {
        // tie assigns both halves of the pair at once; without --listen the host and port keep
        // their Config defaults.
        std::tie(config.listenHost, config.listenPort) = parseHostPort(*listen, "--listen");
    }
    if (const auto metrics = args.value("metrics-listen")) {
        std::tie(config.metricsHost, config.metricsPort) = parseHostPort(*metrics, "--metrics-listen");
    }
    config.requestLog = args.value("request-log").value_or("-");
    // An empty string stands for "not given" in these settings; the web root check further down
    // relies on that and is skipped for an empty path.
    config.tlsCert = args.value("tls-cert").value_or("");
    config.tlsKey = args.value("tls-key").value_or("");
    config.webRoot = args.value("web-root").value_or("");
    config.behindTlsProxy = args.has("behind-tls-proxy");
    if (const auto build = args.value("min-build")) {
        config.minBuild = parseInteger(*build, "--min-build");
    }
    if (const auto seconds = args.value("lock-seconds")) {
        // The multiplication comes before the cast so that fractions count: "1.5" becomes 1500 ms.
        // Anything finer than a millisecond is cut off.
        config.lockDuration = std::chrono::milliseconds(
            static_cast<std::int64_t>(parseSeconds(*seconds, "--lock-seconds", 24 * 3600) * 1000));
    }
    if (const auto days = args.value("token-idle-days")) {
        config.tokenIdle = std::chrono::milliseconds(
            static_cast<std::int64_t>(parseSeconds(*days, "--token-idle-days", 3650) * 24 * 3600 * 1000));
    }
    if (const auto days = args.value("retention-days")) {
        // parseSeconds refuses zero, so the exact text "0" is handled before it and gives a
        // retention of 0 ms. Other spellings such as "0.0" still go to parseSeconds and fail.
        // "0.5" means half a day, 43200000 ms.
        config.retention = *days == "0"
                               ? std::chrono::milliseconds(0)
                               : std::chrono::milliseconds(static_cast<std::int64_t>(
                                     parseSeconds(*days, "--retention-days", 36500) * 24 * 3600 * 1000));
    }
    // Each thread costs a stack and each hash or check its memory: a count past these is a typo.
    const auto threadCount = [&args](const char *name, int &into, int least, int most) {
        // When the option is absent, the field keeps its default, and that default is not checked
        // against the range.
        if (const auto text = args.value(name)) {
            const std::int64_t count = parseInteger(*text, std::string("--") + name);
            // The range is checked on the 64-bit value, before the cast to int, so that a huge
            // number cannot shrink into the range.
            if (count < least || count > most) {
                throw UsageError(std::string("--") + name + " must be from " + std::to_string(least) +
                                 " to " + std::to_string(most));
            }
            into = static_cast<int>(count);
        }
    };
    if (const auto seconds = args.value("admission-seconds")) {
        config.admission = std::chrono::milliseconds(
            static_cast<std::int64_t>(parseSeconds(*seconds, "--admission-seconds", 60) * 1000));
    }
    if (const auto seconds = args.value("check-seconds")) {
        config.checkTimePerMb = std::chrono::milliseconds(
            static_cast<std::int64_t>(parseSeconds(*seconds, "--check-seconds", 600) * 1000));
        // A positive value below one millisecond passes parseSeconds but is cut to 0 by the cast:
        // "0.0005" gives 0.5 and then 0. This check keeps a time of zero out of the config.
        if (config.checkTimePerMb.count() == 0) {
            throw UsageError("--check-seconds must be at least 0.001");
        }
    }
    threadCount("threads", config.threads, 2, 256);
    threadCount("login-threads", config.loginThreads, 1, kMaxLaneThreads);
    threadCount("write-threads", config.writeThreads, 1, kMaxLaneThreads);
    threadCount("check-threads", config.checkThreads, 1, kMaxLaneThreads);
    if (const auto bound = args.value("connections-per-address")) {
        // Unlike the thread counts, a value above the top is lowered silently, here to 1048576.
        // The minimum is taken in 64 bits so that the cast to int fits.
        config.connectionsPerAddress = static_cast<int>(
            std::min<std::int64_t>(parseInteger(*bound, "--connections-per-address"), 1 << 20));
    }
    // is_directory follows symbolic links, so a link to a folder is accepted. A missing folder is
    // an error here, while publish creates it.
    if (!config.webRoot.empty() && !fs::is_directory(config.webRoot)) {
        throw std::runtime_error("--web-root " + config.webRoot.string() + " is not a folder");
    }
    return serve(config, clock);
}

// Uses dataConfig rather than existingData, because the data is not expected to exist yet. The
// options are all checked before the password is read, so a missing --admin is reported without
// waiting for input.
int commandInit(const std::vector<std::string> &words)
{
    const CommandLine args(words, {}, {"data", "database", "admin", "hash-cost"});
    Config config = dataConfig(args);
    const std::string admin = args.required("admin");
    const std::string password = readPasswordLine();
    Service service(config);
    service.initialise(admin, password);
    std::printf("created %s with the administrator %s\n", whereData(config).c_str(), admin.c_str());
    return 0;
}

int commandUser(const std::vector<std::string> &words)
{
    if (words.empty()) {
        throw UsageError("user needs add, passwd, delete or list");
    }
    const std::string &verb = words.front();
    // The verb is cut off before parsing, so it must come directly after "user"; what remains
    // positional is the user name. --admin is accepted with each verb, but only add looks at it.
    const CommandLine args(std::vector<std::string>(words.begin() + 1, words.end()), {"admin"},
                           {"data", "database", "hash-cost"});
    Service service(existingData(args));
    // list is handled before the count of positional words, since it is the one verb that needs no
    // name.
    if (verb == "list") {
        for (const auto &user : service.users()) {
            std::printf("%s\t%s\n", user.username.c_str(), user.role.c_str());
        }
        return 0;
    }
    if (args.positional().size() != 1) {
        throw UsageError("user " + verb + " needs one user name");
    }
    const std::string &name = args.positional().front();
    if (verb == "add") {
        // The password is read only after the name count is checked and the data is found, so
        // those mistakes are reported before the command waits for input. An unknown verb reads
        // nothing either.
        service.createUser(name, readPasswordLine(), args.has("admin") ? "admin" : "user");
        std::printf("added %s\n", name.c_str());
    } else if (verb == "passwd") {
        service.setPassword(nullptr, name, readPasswordLine());
        std::printf("password of %s set; their logins are ended\n", name.c_str());
    } else if (verb == "delete") {
        service.deleteUser(nullptr, name);
        std::printf("deleted %s\n", name.c_str());
    } else {
        throw UsageError("user needs add, passwd, delete or list");
    }
    return 0;
}

// The Service is built first because its config holds the upload limit that bounds how much of the
// file is read.
int commandPut(const std::vector<std::string> &words)
{
    const CommandLine args(words, {"overwrite"},
                           {"data", "database", "category", "name", "user", "max-upload-mb"});
    Service service(existingData(args));
    if (args.positional().size() != 1) {
        throw UsageError("put needs one workbook file");
    }
    const fs::path file = args.positional().front();
    // A file over the limit arrives with one byte more than allowed, not in full, which is enough
    // for its size to show that it is too big.
    const std::string bytes = readFile(file, service.config().maxUploadBytes);
    Upload upload;
    upload.category = args.required("category");
    // Without --name the file is stored under the last part of its path: "/tmp/menu.xlsx" becomes
    // "menu.xlsx". Folders in the path play no part.
    upload.name = args.value("name").value_or(file.filename().string());
    upload.bytes = bytes;
    upload.overwrite = args.has("overwrite");
    const auto info = service.upload(Writer{args.value("user").value_or(""), true}, upload);
    std::printf("stored %s/%s %s\n", upload.category.c_str(), info.name.c_str(), info.hash.c_str());
    return 0;
}

// Prints one header line and then one tab-separated line per version, so the header and the row
// format must keep the same column order. A filter that was not given is passed on as an empty
// string.
int commandVersions(const std::vector<std::string> &words)
{
    const CommandLine args(words, {}, {"data", "database", "category", "name"});
    Service service(existingData(args));
    std::printf("id\tcategory\tname\tsize\tstored\tby\treplaced\treason\thash\n");
    for (const auto &v :
         service.versions(args.value("category").value_or(""), args.value("name").value_or(""))) {
        // The casts are there because %lld needs a long long, while a 64-bit integer type may be a
        // plain long on some platforms.
        std::printf("%lld\t%s\t%s\t%lld\t%s\t%s\t%s\t%s\t%s\n", static_cast<long long>(v.id),
                    v.category.c_str(), v.name.c_str(), static_cast<long long>(v.size),
                    isoTime(v.modifiedMs).c_str(), v.updatedBy.c_str(), isoTime(v.replacedMs).c_str(),
                    v.reason.c_str(), v.hash.c_str());
    }
    return 0;
}

int commandRestore(const std::vector<std::string> &words)
{
    const CommandLine args(words, {}, {"data", "database", "version", "as"});
    Service service(existingData(args));
    // A malformed id is refused here as a usage error with status 2; a well-formed one goes to the
    // service, whose refusal ends with status 1.
    const auto id = parseInteger(args.required("version"), "--version");
    const auto info = service.restore(id, args.value("as").value_or(""));
    std::printf("restored version %lld as %s %s\n", static_cast<long long>(id), info.name.c_str(),
                info.hash.c_str());
    return 0;
}

// Keeps a name to one path part: there is no slash or backslash, and no leading dot, which rules
// out "." and ".." as well as hidden files. Spaces and bytes outside ASCII fail too, so the name
// can go into the feed's path without any escaping.
bool isPlainFileName(const std::string &name)
{
    if (name.empty() || name.front() == '.') {
        return false;
    }
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Checks everything it can before writing: the options, the signing key, the ZIP start and the
// release data inside the package. Then it puts the package in place and, as the last step,
// version.json. A failure on the way therefore leaves the earlier feed as it was.
int commandPublish(const std::vector<std::string> &words)
{
    const CommandLine args(words, {}, {"web-root", "package", "version", "build", "sign-key"});
    const fs::path webRoot = args.required("web-root");
    const fs::path package = args.required("package");
    const std::string version = args.required("version");
    const auto build = parseInteger(args.required("build"), "--build");
    if (build < 1) {
        throw UsageError("--build must be at least 1");
    }
    if (version.empty() || version.size() > 64 || version.find_first_of("\r\n") != std::string::npos) {
        throw UsageError("--version must be one short line, like v6.2");
    }
    // Read before anything is written, so a wrong key file publishes nothing.
    std::optional<std::string> signingKey;
    if (const auto keyFile = args.value("sign-key")) {
        signingKey = readSigningKey(*keyFile);
    }
    const std::string bytes = readFile(package);
    // These four bytes open a ZIP's first entry. An archive without entries starts differently and
    // is refused here as well.
    if (bytes.size() < 4 || bytes.compare(0, 4, "PK\x03\x04") != 0) {
        throw std::runtime_error(package.string() + " is not a ZIP package");
    }
    // A wrong --build would make every shop install this package again and again, or skip it.
    const PackageRelease release = readPackageRelease(bytes);
    if (release.build != build || release.version != version) {
        throw std::runtime_error(package.string() + " is build " + std::to_string(release.build) + " (" +
                                 release.version + "), not build " + std::to_string(build) + " (" + version +
                                 ")");
    }
    fs::create_directories(webRoot);
    // The package lands first, so the feed never names a file that is not there yet. Both are public:
    // readable by the service, which runs under an account of its own.
    constexpr unsigned int publicFile = 0644;
    // Both paths are made canonical, with links and ".." resolved, because lexically_relative
    // compares only their text. The web root has been created just above, so it resolves in full.
    const fs::path root = fs::weakly_canonical(webRoot);
    const fs::path source = fs::weakly_canonical(package);
    std::string zip;
    const auto relative = source.lexically_relative(root);
    // With the root /srv/web, a package at /srv/web/dl/a.zip gives "dl/a.zip" and stays where it
    // is. One at /tmp/a.zip gives "../../tmp/a.zip", whose first part is "..", so it lies outside
    // the root and is copied to dl/a.zip.
    if (!relative.empty() && *relative.begin() != ".." && relative.is_relative()) {
        zip = relative.generic_string();
        // The file is already in the web root and is not rewritten; read permission is only added,
        // and its other permission bits stay as they are.
        fs::permissions(source, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                        fs::perm_options::add);
    } else {
        const std::string name = package.filename().string();
        if (!isPlainFileName(name)) {
            throw std::runtime_error("the package name may hold only letters, digits, '.', '-' and '_'");
        }
        fs::create_directories(root / "dl");
        writeFileAtomically(root / "dl" / name, bytes, publicFile);
        zip = "dl/" + name;
    }
    // The hash, the size and the signatures are all taken from the one copy read into memory, so
    // they agree with each other.
    const std::string digest = sha256Hex(bytes);
    // ordered_json writes the fields in the order they are set here; the plain json type would
    // sort them by name.
    nlohmann::ordered_json feed;
    feed["build"] = build;
    feed["version"] = version;
    feed["zip"] = zip;
    feed["sha256"] = digest;
    feed["size"] = bytes.size();
    if (signingKey) {
        // The package alone, for builds that check only that, and the release as a whole.
        feed["signature"] = signPackage(bytes, *signingKey);
        // This signature also covers the build, version and path, so changing one of those in the
        // feed no longer matches it, even when the package itself is the same. The text must be
        // built from the same values that the feed carries.
        feed["release_signature"] =
            signPackage(releaseText(build, version, zip, bytes.size(), digest), *signingKey);
    }
    writeFileAtomically(root / "version.json", feed.dump(2) + "\n", publicFile);
    std::printf("published %s (build %lld) as %s\n", version.c_str(), static_cast<long long>(build),
                zip.c_str());
    return 0;
}

// Only the public key is printed; the secret one goes to writeSigningKeyPair and the message names
// just its file. Printing comes after the write, so a failed write shows no key that was not
// saved.
int commandKeygen(const std::vector<std::string> &words)
{
    const CommandLine args(words, {}, {"key"});
    const fs::path key = args.required("key");
    const SigningKeyPair keys = newSigningKeyPair();
    writeSigningKeyPair(key, keys);
    std::printf("secret key in %s (keep it off the web host); public key in %s.pub:\n%s\n", key.c_str(),
                key.c_str(), keys.publicKey.c_str());
    return 0;
}

// Prints one problem per line and returns 1, or prints "ok" and returns 0, so a script can go by
// the status alone.
int commandCheck(const std::vector<std::string> &words)
{
    const CommandLine args(words, {}, {"data", "database"});
    Service service(existingData(args));
    const auto problems = service.check();
    for (const auto &problem : problems) {
        std::printf("%s\n", problem.c_str());
    }
    if (problems.empty()) {
        std::printf("ok\n");
        return 0;
    }
    return 1;
}

// One MB is 1048576 bytes here, the same unit as --max-upload-mb: 1572864 gives "1.5 MB". Even the
// largest 64-bit count fits the buffer with room to spare.
std::string megabytes(std::int64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

int commandBackup(const std::vector<std::string> &words)
{
    const CommandLine args(words, {"replace"}, {"data", "database"});
    const Config config = dataConfig(args);
    const fs::path &data = config.dataDir;
    if (args.positional().size() != 1) {
        throw UsageError("backup needs one destination folder");
    }
    // Only the PostgreSQL case is checked here, with a message that does not show the connection
    // string. A data folder goes to backupData as it was given.
    if (usesPostgres(config) && !hasData(config)) {
        throw std::runtime_error("no Korvane data in the PostgreSQL database (run init first)");
    }
    const fs::path dest = args.positional().front();
    const BackupSummary done = backupData(data, dest, args.has("replace"), config.database);
    std::printf("backed up %lld files, %lld kept versions and %lld blobs (%s) to %s\n",
                static_cast<long long>(done.files), static_cast<long long>(done.versions),
                static_cast<long long>(done.blobs), megabytes(done.bytes).c_str(), dest.c_str());
    return 0;
}

// Uses dataConfig alone, as the target may be a new folder with no data in it yet. --replace is
// passed on to restoreBackup, which receives the backup folder first and the target second, the
// reverse of backupData.
int commandRestoreBackup(const std::vector<std::string> &words)
{
    const CommandLine args(words, {"replace"}, {"data", "database"});
    const Config config = dataConfig(args);
    const fs::path &data = config.dataDir;
    if (args.positional().size() != 1) {
        throw UsageError("restore-backup needs one backup folder");
    }
    const RestoreSummary done =
        restoreBackup(args.positional().front(), data, args.has("replace"), config.database);
    // The path is empty when nothing was set aside, and then the line is left out. It is printed
    // before the summary so that the administrator learns where the earlier content went.
    if (!done.keptAside.empty()) {
        std::printf("the earlier content of %s is kept in %s\n", data.c_str(), done.keptAside.c_str());
    }
    std::printf("restored %lld files, %lld kept versions and %lld blobs (%s) into %s; check: ok\n",
                static_cast<long long>(done.contents.files), static_cast<long long>(done.contents.versions),
                static_cast<long long>(done.contents.blobs), megabytes(done.contents.bytes).c_str(),
                data.c_str());
    return 0;
}

} // namespace

// Help counts only as the first word: it goes to standard output with status 0, while a call
// without words gets the same text on standard error with status 2. The serve clock is handed to
// commandServe alone.
int server::runCommandLine(int argc, char **argv, const Clock &serveClock)
{
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty() || words.front() == "--help" || words.front() == "help") {
        std::fputs(kUsage, words.empty() ? stderr : stdout);
        return words.empty() ? 2 : 0;
    }
    // Copied before the erase, which would leave a reference to the first word pointing at the one
    // after it.
    const std::string command = words.front();
    words.erase(words.begin());
#ifdef __GLIBC__
    // Large blocks (a workbook check's texts, a download) go back to the system when freed; with the
    // default sliding threshold they stay with the thread that used them, and idle threads add up.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    try {
        // Runs before any command, since passwords, hashes and signatures depend on it, and inside
        // the try so that a failure is printed like other errors.
        initCrypto();
        if (command == "serve") {
            return commandServe(words, serveClock);
        }
        if (command == "init") {
            return commandInit(words);
        }
        if (command == "user") {
            return commandUser(words);
        }
        if (command == "put") {
            return commandPut(words);
        }
        if (command == "versions") {
            return commandVersions(words);
        }
        if (command == "restore") {
            return commandRestore(words);
        }
        if (command == "publish") {
            return commandPublish(words);
        }
        if (command == "keygen") {
            return commandKeygen(words);
        }
        if (command == "check") {
            return commandCheck(words);
        }
        if (command == "backup") {
            return commandBackup(words);
        }
        if (command == "restore-backup") {
            return commandRestoreBackup(words);
        }
        // Thrown rather than printed, so that an unknown command takes the same way out as a wrong
        // option: message, usage text and status 2. This handler must stay ahead of the one for
        // std::exception, which UsageError also derives from and which would drop the usage and
        // return 1.
        throw UsageError("unknown command " + command);
    } catch (const UsageError &error) {
        std::fprintf(stderr, "korvane-server: %s\n%s", error.what(), kUsage);
        return 2;
    } catch (const ApiError &error) {
        // The detail follows after a colon only when there is one, so a refusal without detail
        // ends cleanly with its message.
        std::fprintf(stderr, "korvane-server: %s%s%s\n", messageFor(error),
                     error.detail().empty() ? "" : ": ", error.detail().c_str());
        return 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "korvane-server: %s\n", error.what());
        return 1;
    }
}
