// orve-webapi: the command-line host of the shared-folder module.
//
// Serves one web-API request as the device's web server does: loads
// ORVE.Core.Share.so, finds the row of its API table that names the request's
// API, version and method, calls the row's entry function with a request and a
// response, and prints the reply on standard output as one JSON object. With
// --list it prints the module's API table instead, with --help its usage.
//
// Exit status: 0 when a row was found and served, whatever the reply says, and
// after --help or --list; 2
// with a message on standard error when the arguments are wrong, no row
// matches, the world or the fault spec is refused or the module cannot be
// loaded; 1 when the stand-in device itself fails.

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "json_text.h"
#include "orve_standin.h"
#include "webapi.h"

namespace {

const int kExitServed = 0;
const int kExitFailed = 1;
const int kExitRefused = 2;

// The error code of a request whose handler let an exception pass.
const int kUncaughtErrorCode = 100;

const char kModuleFileName[] = "ORVE.Core.Share.so";

const char kUsage[] =
    "usage: orve-webapi [--root DIR] [--world FILE.json] [--user NAME] [--log] [--output FILE]\n"
    "                   --api NAME --version N --method NAME\n"
    "                   [--params JSON] [--upload NAME=FILE]... [name=value ...]\n"
    "       orve-webapi [--root DIR] --list\n"
    "       orve-webapi --help\n"
    "\n"
    "Serves one request of the shared-folder module on the simulated device under DIR\n"
    "(else $ORVE_ROOT, else ./orve-root) and prints the reply as one JSON object.\n"
    "  --root DIR        the device's root directory\n"
    "  --world FILE      seed a new root from a world fixture (JSON)\n"
    "  --user NAME       the login user (default admin)\n"
    "  --api, --version, --method   the row of the API table to call (--list shows them)\n"
    "  --params JSON     the request's parameters as one JSON object\n"
    "  name=value        one parameter; the value is JSON when it parses, else text\n"
    "  --upload NAME=FILE  pass a copy of FILE as the uploaded file parameter NAME\n"
    "  --output FILE     write a download's body alone to FILE (its headers stay on\n"
    "                    standard output); a JSON reply is printed as usual\n"
    "  --log             copy the request's system-log lines to standard error (the\n"
    "                    device keeps them in DIR/var/log/messages)\n"
    "  --list            print the API table, one row a line\n"
    "  --help            print this text\n";

// Why a request cannot be served; main prints the message and exits 2.
class Refusal : public std::runtime_error {
public:
    explicit Refusal(const std::string& message, bool showUsage = false)
        : std::runtime_error(message), showUsage_(showUsage) {}
    bool showUsage() const { return showUsage_; }

private:
    bool showUsage_;
};

Refusal UsageError(const std::string& message) { return Refusal(message, true); }

// ---- command line ----

// The checked command line.
struct Invocation {
    bool list = false;
    bool help = false;
    bool echoLog = false;
    std::string outputFile;  // empty: a download goes to standard output whole
    std::string root;       // empty: the stand-in's choice ($ORVE_ROOT, else ./orve-root)
    std::string worldFile;  // empty: the root's world, the default world when it has none
    std::string user = "admin";
    std::string api;
    std::string method;
    bool hasVersion = false;
    int version = 0;
    // --params and name=value in command-line order, a later name replacing an earlier one.
    Json::Value params = Json::Value(Json::objectValue);
    // (parameter name, local file); each becomes a parameter once the file is copied.
    std::vector<std::pair<std::string, std::string>> uploads;
};

int ParseVersion(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        throw UsageError("--version takes an integer, not '" + text + "'");
    return static_cast<int>(value);
}

void AddParams(Invocation& inv, const std::string& text) {
    Json::Value object;
    if (!JsonText::FromString(text, object) || !object.isObject())
        throw UsageError("--params takes one JSON object, not '" + text + "'");
    for (const std::string& name : object.getMemberNames()) inv.params[name] = object[name];
}

// Splits "NAME=VALUE" with a non-empty name.
std::pair<std::string, std::string> SplitAssignment(const std::string& text) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) throw UsageError("expected NAME=VALUE, not '" + text + "'");
    return {text.substr(0, eq), text.substr(eq + 1)};
}

void AddUpload(Invocation& inv, const std::string& text) {
    auto upload = SplitAssignment(text);
    if (upload.second.empty()) throw UsageError("--upload takes NAME=FILE, not '" + text + "'");
    inv.uploads.push_back(std::move(upload));
}

// name=value: the value as JSON when it is one complete JSON value, else the text itself.
void AddNameValue(Invocation& inv, const std::string& text) {
    const auto assignment = SplitAssignment(text);
    Json::Value value;
    if (!JsonText::FromString(assignment.second, value)) value = assignment.second;
    inv.params[assignment.first] = value;
}

typedef void (*OptionSetter)(Invocation& inv, const std::string& value);

struct OptionRule {
    const char* name;
    OptionSetter set;
};

// The options that take a value.
const OptionRule kOptions[] = {
    {"--root", [](Invocation& inv, const std::string& v) { inv.root = v; }},
    {"--world", [](Invocation& inv, const std::string& v) { inv.worldFile = v; }},
    {"--user", [](Invocation& inv, const std::string& v) { inv.user = v; }},
    {"--api", [](Invocation& inv, const std::string& v) { inv.api = v; }},
    {"--version",
     [](Invocation& inv, const std::string& v) {
         inv.version = ParseVersion(v);
         inv.hasVersion = true;
     }},
    {"--method", [](Invocation& inv, const std::string& v) { inv.method = v; }},
    {"--params", AddParams},
    {"--upload", AddUpload},
    {"--output", [](Invocation& inv, const std::string& v) { inv.outputFile = v; }},
};

const OptionRule* FindOption(const std::string& name) {
    for (const OptionRule& rule : kOptions)
        if (name == rule.name) return &rule;
    return nullptr;
}

Invocation ParseCommandLine(int argc, char** argv) {
    Invocation inv;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--list") {
            inv.list = true;
        } else if (arg == "--help" || arg == "-h") {
            inv.help = true;
            return inv;
        } else if (arg == "--log") {
            inv.echoLog = true;
        } else if (arg.compare(0, 1, "-") == 0) {
            const OptionRule* rule = FindOption(arg);
            if (!rule) throw UsageError("unknown option '" + arg + "'");
            if (i + 1 >= argc) throw UsageError(arg + " needs a value");
            rule->set(inv, argv[++i]);
        } else {
            AddNameValue(inv, arg);
        }
    }
    if (!inv.list && !inv.help && (inv.api.empty() || inv.method.empty() || !inv.hasVersion))
        throw UsageError("--api, --version and --method are required");
    return inv;
}

// ---- the module ----

typedef ORVEAPIEntry APITableRow;

typedef const APITableRow* (*GetAPITableFunction)();

// The loaded module and its API table. Owns the library handle; the rows are
// the module's own memory and stay valid while this object lives.
class Module {
public:
    explicit Module(const std::string& path) {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) throw Refusal(std::string("cannot load the module: ") + dlerror());
        void* symbol = dlsym(handle_, "GetAPITable");
        if (!symbol) {
            dlclose(handle_);
            throw Refusal(path + " exports no GetAPITable");
        }
        const APITableRow* row = reinterpret_cast<GetAPITableFunction>(symbol)();
        for (; row && row->api; ++row) rows_.push_back(row);
    }
    ~Module() { dlclose(handle_); }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::vector<const APITableRow*>& rows() const { return rows_; }

    // The row whose API, version and method are exactly these, or null.
    const APITableRow* Find(const std::string& api, int version, const std::string& method) const {
        for (const APITableRow* row : rows_)
            if (row->version == version && row->method && api == row->api && method == row->method)
                return row;
        return nullptr;
    }

private:
    void* handle_ = nullptr;
    std::vector<const APITableRow*> rows_;
};

// $ORVE_MODULE, else the module beside this executable.
std::string ModulePath() {
    const char* configured = std::getenv("ORVE_MODULE");
    if (configured && *configured) return configured;
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0) throw Refusal("cannot find the directory of orve-webapi");
    const std::string path(exe, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + kModuleFileName;
}

// The exported symbol that starts exactly at `entry`, or "?".
std::string EntrySymbolName(ORVEAPIEntryFunc entry) {
    void* address = reinterpret_cast<void*>(entry);
    Dl_info info;
    if (entry && dladdr(address, &info) && info.dli_sname && info.dli_saddr == address) return info.dli_sname;
    return "?";
}

void PrintTable(const Module& module) {
    for (const APITableRow* row : module.rows())
        std::printf("%s %d %s %s\n", row->api, static_cast<int>(row->version), row->method ? row->method : "?",
                    EntrySymbolName(row->entry).c_str());
}

// ---- the device ----

void PrepareWorld(const std::string& worldFile) {
    if (worldFile.empty()) {
        orve_standin::EnsureWorld();
        return;
    }
    std::ifstream in(worldFile, std::ios::binary);
    if (!in) throw Refusal("cannot read the world file " + worldFile);
    std::ostringstream text;
    text << in.rdbuf();
    Json::Value fixture;
    if (!JsonText::FromString(text.str(), fixture)) throw Refusal("the world file " + worldFile + " is not JSON");
    std::string error;
    if (!orve_standin::SeedWorld(fixture, &error)) throw Refusal("world refused: " + error);
}

// Checks $ORVE_FAULTS (before anything is written, so that a refused request
// seeds no world) or arms the fault points it names (after the world is in place,
// so that only the request's own platform calls count).
void UseFaults(bool arm) {
    const char* spec = std::getenv("ORVE_FAULTS");
    std::string error;
    if (spec && *spec &&
        !(arm ? orve_standin::ArmFaultsFromSpec(spec, &error) : orve_standin::CheckFaultSpec(spec, &error)))
        throw Refusal(std::string("ORVE_FAULTS '") + spec + "' refused: " + error);
}

void MakeDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot create " + prefix + ": " + std::strerror(errno));
        if (slash == std::string::npos) return;
    }
}

// Copies of uploaded files in the host's upload directory. Each copy gets a
// unique name there and is removed when the request has been served, as a web
// server removes its upload files.
class UploadArea {
public:
    UploadArea() = default;
    ~UploadArea() {
        for (const std::string& path : copies_) ::unlink(path.c_str());
    }
    UploadArea(const UploadArea&) = delete;
    UploadArea& operator=(const UploadArea&) = delete;

    // Copies the local `file`; returns the system path of the copy.
    std::string Add(const std::string& file) {
        struct stat st;
        std::ifstream in(file, std::ios::binary);
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !in)
            throw Refusal("cannot read the upload file " + file);
        const std::string dir = orve_standin::RealPath(ORVE::UploadDirectory());
        MakeDirectories(dir);
        std::string copy = dir + "/upload-XXXXXX";
        const int fd = ::mkstemp(&copy[0]);
        if (fd < 0) throw std::runtime_error("cannot create a file in " + dir + ": " + std::strerror(errno));
        ::close(fd);
        copies_.push_back(copy);
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        if (in.peek() != std::ifstream::traits_type::eof()) out << in.rdbuf();
        if (!out.flush()) throw std::runtime_error("cannot copy " + file + " to " + copy);
        return std::string(ORVE::UploadDirectory()) + copy.substr(copy.rfind('/'));
    }

private:
    std::vector<std::string> copies_;
};

// ---- serving ----

// With --output FILE: standard output goes to a scratch file while the entry
// function runs. A download (the host's reply switched off) then gives its
// header lines, up to the first empty line, to standard output and its body
// alone to FILE; anything else written passes through to standard output.
class DownloadCapture {
public:
    explicit DownloadCapture(const std::string& outputFile) : outputFile_(outputFile) {
        if (outputFile_.empty()) return;
        std::fflush(stdout);
        scratch_ = std::tmpfile();
        saved_ = ::dup(STDOUT_FILENO);
        if (!scratch_ || saved_ < 0 || ::dup2(::fileno(scratch_), STDOUT_FILENO) < 0)
            throw std::runtime_error(std::string("cannot capture standard output: ") + std::strerror(errno));
    }
    ~DownloadCapture() {
        Restore();
        if (scratch_) std::fclose(scratch_);
    }
    DownloadCapture(const DownloadCapture&) = delete;
    DownloadCapture& operator=(const DownloadCapture&) = delete;

    // Ends the capture and hands on what was written.
    void Finish(bool download) {
        if (outputFile_.empty()) return;
        Restore();
        std::string written;
        std::rewind(scratch_);
        char chunk[65536];
        for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), scratch_)) > 0;) written.append(chunk, n);
        std::fclose(scratch_);
        scratch_ = nullptr;
        std::string head = written;
        if (download) {
            const size_t end = written.find("\n\n");
            head = end == std::string::npos ? std::string() : written.substr(0, end + 2);
            std::ofstream out(outputFile_, std::ios::binary | std::ios::trunc);
            out << written.substr(head.size());
            if (!out.flush()) throw std::runtime_error("cannot write " + outputFile_);
        }
        std::fwrite(head.data(), 1, head.size(), stdout);
    }

private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    std::string outputFile_;
    std::FILE* scratch_ = nullptr;
    int saved_ = -1;
};

// Calls the row's entry function. An exception that leaves it is logged and
// answered as an error: bad input never ends the process.
void CallEntry(const APITableRow& row, ORVE::APIRequest& request, ORVE::APIResponse& response) {
    std::string raised;
    try {
        row.entry(&request, &response);
        return;
    } catch (const std::exception& e) {
        raised = e.what();
    } catch (...) {
        raised = "unknown exception";
    }
    syslog(LOG_ERR, "orve-webapi: %s %s.%s raised: %s", request.GetLoginUserName().c_str(), row.api, row.method,
           raised.c_str());
    response.SetError(kUncaughtErrorCode);
}

const Json::Value& Member(const Json::Value& object, const char* key) {
    return object.isObject() ? object[key] : Json::Value::nullSingleton();
}

// The printed reply of an answered request: "data" and "errors" only when not
// null; an error without detail carries the form error of the request, if any.
// Takes the body over: its data moves into the reply, uncopied.
Json::Value PrintedReply(Json::Value body, const Json::Value& formError) {
    Json::Value reply(Json::objectValue);
    const Json::Value& success = Member(body, "success");
    if (success.isBool() && success.asBool()) {
        reply["success"] = true;
        if (!Member(body, "data").isNull()) reply["data"] = std::move(body["data"]);
        return reply;
    }
    const Json::Value& error = Member(body, "error");
    const Json::Value& detail = Member(error, "errors").isNull() ? formError : Member(error, "errors");
    reply["success"] = false;
    reply["error"]["code"] = Member(error, "code");
    if (!detail.isNull()) reply["error"]["errors"] = detail;
    return reply;
}

// The printed reply, left to the process's exit on purpose: the process ends
// right after printing, and freeing a reply of many thousands of objects first
// would cost more than printing it. Held here (volatile: the store is never
// optimised away), the one allocation stays reachable, so LeakSanitizer does not
// count it as leaked.
const Json::Value* volatile gReplyLeftToExit = nullptr;

void PrintReply(ORVE::APIResponse& response, const Json::Value& formError) {
    Json::Value* reply = new Json::Value(Json::objectValue);
    gReplyLeftToExit = reply;
    if (response.HasAnswer())
        *reply = PrintedReply(response.TakeBody(), formError);
    else
        (*reply)["success"] = true;
    std::string text;
    JsonText::AppendTo(*reply, text);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void Serve(const Invocation& inv, const APITableRow& row) {
    UseFaults(false);
    if (!inv.root.empty()) orve_standin::SetRoot(inv.root);
    PrepareWorld(inv.worldFile);
    UseFaults(true);

    UploadArea uploads;
    Json::Value params = inv.params;
    for (const auto& upload : inv.uploads) params[upload.first] = uploads.Add(upload.second);

    ORVE::APIRequest request(inv.api, inv.method, inv.version, inv.user, params);
    ORVE::APIResponse response;
    DownloadCapture capture(inv.outputFile);
    CallEntry(row, request, response);
    capture.Finish(!response.IsOutputEnabled());
    const Json::Value formError = ServerFormHandler::TakeFormErrInfo();

    if (response.IsOutputEnabled()) PrintReply(response, formError);
    std::fflush(stdout);
}

int Run(int argc, char** argv) {
    const Invocation inv = ParseCommandLine(argc, argv);
    if (inv.help) {
        std::fputs(kUsage, stdout);
        return kExitServed;
    }
    orve_standin::EchoSystemLog(inv.echoLog);
    Module module(ModulePath());
    if (inv.list) {
        PrintTable(module);
        std::fflush(stdout);
        return kExitServed;
    }
    const APITableRow* row = module.Find(inv.api, inv.version, inv.method);
    if (!row)
        throw Refusal("no API row for " + inv.api + " version " + std::to_string(inv.version) + " method " +
                      inv.method + "; orve-webapi --list prints every row");
    Serve(inv, *row);
    return kExitServed;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const Refusal& refusal) {
        std::fprintf(stderr, "orve-webapi: %s\n", refusal.what());
        if (refusal.showUsage()) std::fputs(kUsage, stderr);
        return kExitRefused;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orve-webapi: %s\n", e.what());
        return kExitFailed;
    }
}
