// The README as a newcomer uses it: every example runs on a fresh default
// world and every call in it answers success; every row of the API table has
// an entry with an example that calls it; each entry's parameter table and the
// parameter rules that the row's code checks agree (each rule listed with its
// type and whether it is required, each listed rule checked); and the
// error-code table holds every code of the module.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "expected_api_rows.h"
#include "json_text.h"
#include "run_webapi.h"

namespace {

using orve_accept::Scratch;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One parameter line of an entry's table.
struct DocumentedParam {
    std::string type;
    bool required = false;
    bool readByMethod = false;  // tested by the method itself, not by a parameter rule
};

// A part of the README under one heading: an API row's entry ("API VERSION
// METHOD") or any other section.
struct Section {
    std::string heading;
    std::map<std::string, DocumentedParam> params;
    std::vector<std::string> examples;  // the ```sh blocks
};

std::string Trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

std::vector<Section> ReadSections(const std::string& readme) {
    std::vector<Section> sections(1);
    std::istringstream lines(readme);
    std::string line;
    bool inExample = false, inOtherBlock = false;
    while (std::getline(lines, line)) {
        if (inExample || inOtherBlock) {
            if (line == "```") {
                inExample = inOtherBlock = false;
            } else if (inExample) {
                sections.back().examples.back() += line + "\n";
            }
            continue;
        }
        if (line == "```sh") {
            inExample = true;
            sections.back().examples.emplace_back();
        } else if (line.compare(0, 3, "```") == 0) {
            inOtherBlock = true;
        } else if (line.compare(0, 1, "#") == 0) {
            Section next;
            next.heading = Trim(line.substr(line.find(' ') + 1));
            sections.push_back(next);
        } else if (line.compare(0, 3, "| `") == 0) {
            std::vector<std::string> cells;
            std::istringstream row(line.substr(1));
            for (std::string cell; std::getline(row, cell, '|');) cells.push_back(Trim(cell));
            if (cells.size() < 3 || cells[0].size() < 3) continue;
            DocumentedParam param;
            param.type = cells[1];
            param.required = cells[2].compare(0, 3, "yes") == 0;
            param.readByMethod = cells[2].find("read by the method") != std::string::npos;
            sections.back().params[cells[0].substr(1, cells[0].size() - 2)] = param;
        }
    }
    return sections;
}

std::string RowHeading(const std::string& api, int version, const std::string& method) {
    return api + " " + std::to_string(version) + " " + method;
}

const char* TypeWord(int code) {
    switch (code) {
        case 1: return "integer";
        case 4: return "string";
        case 5: return "boolean";
        case 7: return "object";
        case 8: return "array";
        case 9: return "string or array";
        case 12: return "object or array of objects";
        case 13: return "array of objects";
    }
    return "?";
}

const std::vector<Section>& Readme() {
    static const std::vector<Section> sections = ReadSections(ReadFile(ORVE_README_PATH));
    return sections;
}

// An orve-webapi on the PATH of the examples: the built one, with the rule
// recorder preloaded; it fails the example when the tool refuses the call or
// its JSON reply is no success.
std::string WriteWrapper(const std::string& dir, const std::string& rulesLog) {
    const std::string bin = dir + "/bin";
    ::mkdir(bin.c_str(), 0755);
    const std::string path = bin + "/orve-webapi";
    std::ofstream(path) << "#!/bin/bash\n"
                        << "out=$(LD_PRELOAD='" ORVE_RULE_RECORDER_PATH "' ORVE_RULES_LOG='" << rulesLog
                        << "' '" ORVE_WEBAPI_PATH "' \"$@\")\n"
                        << "status=$?\n"
                        << "printf '%s\\n' \"$out\"\n"
                        << "if [ $status -ne 0 ]; then echo \"orve-webapi exited $status: $*\" >&2; exit 1; fi\n"
                        << "case \"$out\" in\n"
                        << "  '{'*) case \"$out\" in *'\"success\":true}') ;;\n"
                        << "        *) echo \"no success: orve-webapi $*\" >&2; exit 1 ;; esac ;;\n"
                        << "esac\n";
    ::chmod(path.c_str(), 0755);
    return bin;
}

// Waits (a few seconds at most) until no background move holds the folder lock.
void WaitForBackgroundMoves(const Scratch& scratch) {
    const int fd = ::open(scratch.RealPath("/tmp/sharelock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::close(fd);
}

struct RecordedRule {
    std::string row;
    Json::Value fields;
};

std::vector<RecordedRule> ReadRulesLog(const std::string& path) {
    std::vector<RecordedRule> rules;
    std::istringstream lines(ReadFile(path));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string api, version, method;
        words >> api >> version >> method;
        std::string json;
        std::getline(words, json);
        Json::Value value;
        EXPECT_TRUE(JsonText::FromString(json, value)) << line;
        rules.push_back({api + " " + version + " " + method, value["field"]});
    }
    return rules;
}

TEST(Readme, EveryRowOfTheTableHasAnEntryWithAnExampleThatCallsIt) {
    for (const auto& row : orve_test::kExpectedApiRows) {
        const std::string heading = RowHeading(row.api, row.version, row.method);
        const std::string call = std::string("--api ") + row.api + " --version " + std::to_string(row.version) +
                                 " --method " + row.method;
        bool entry = false, example = false;
        for (const Section& section : Readme()) {
            if (section.heading != heading) continue;
            entry = true;
            for (const std::string& block : section.examples) example |= block.find(call) != std::string::npos;
        }
        EXPECT_TRUE(entry) << "no README entry #### " << heading;
        EXPECT_TRUE(example) << "no example of " << heading;
    }
}

TEST(Readme, EveryExampleSucceedsOnAFreshDefaultWorldAndTheParameterTablesMatchTheRulesOfTheCode) {
    std::map<std::string, const Section*> entries;
    for (const Section& section : Readme()) entries[section.heading] = &section;
    size_t blocks = 0;
    for (const Section& section : Readme()) {
        for (const std::string& block : section.examples) {
            ++blocks;
            SCOPED_TRACE(section.heading + ":\n" + block);
            Scratch scratch;
            const std::string script = scratch.WriteLocalFile("example.sh", "set -e -o pipefail\n" + block);
            const std::string dir = script.substr(0, script.rfind('/'));
            const std::string rulesLog = dir + "/rules.log";
            const std::string bin = WriteWrapper(dir, rulesLog);
            const std::string command = "cd '" + dir + "' && env -u ORVE_FAULTS -u ORVE_MODULE PATH='" + bin + ":" +
                                        std::getenv("PATH") + "' ORVE_ROOT='" + scratch.root() +
                                        "' ORVE_WAIT_SCALE=0.01 bash example.sh > out.txt 2> err.txt";
            const int status = std::system(command.c_str());
            WaitForBackgroundMoves(scratch);
            EXPECT_EQ(0, status) << "stdout:\n" << ReadFile(dir + "/out.txt") << "stderr:\n" << ReadFile(dir + "/err.txt");

            // Each rule a call checked stands in its row's table, with the type
            // and necessity of one rule object of that row; and each parameter
            // the table gives as a rule's is one that the row checked.
            std::map<std::string, std::map<std::string, std::set<std::pair<std::string, bool>>>> checked;
            for (const RecordedRule& rule : ReadRulesLog(rulesLog))
                for (const std::string& name : rule.fields.getMemberNames())
                    checked[rule.row][name].insert(
                        {TypeWord(rule.fields[name]["type"].asInt()), rule.fields[name]["necessary"].asBool()});
            for (const auto& row : checked) {
                ASSERT_TRUE(entries.count(row.first)) << "no README entry #### " << row.first;
                const auto& documented = entries[row.first]->params;
                for (const auto& param : row.second) {
                    const auto it = documented.find(param.first);
                    ASSERT_NE(it, documented.end()) << row.first << " does not list `" << param.first << "`";
                    EXPECT_TRUE(param.second.count({it->second.type, it->second.required}))
                        << row.first << " `" << param.first << "`: README says " << it->second.type
                        << (it->second.required ? ", required" : ", optional") << "; the code checks "
                        << param.second.begin()->first << (param.second.begin()->second ? ", required" : ", optional");
                }
                for (const auto& param : documented)
                    EXPECT_TRUE(param.second.readByMethod || row.second.count(param.first))
                        << row.first << " lists `" << param.first
                        << "` as a parameter rule, but the code checks no such rule (else say \"read by the method\")";
            }
        }
    }
    EXPECT_LT(56u, blocks) << "the README's examples were not found";
}

TEST(Readme, ErrorCodeTableHoldsEveryCodeOfTheModule) {
    const std::string header = ReadFile(std::string(ORVE_SOURCE_DIR) + "/module/common/share_error_code.h");
    const std::string readme = ReadFile(ORVE_README_PATH);
    const std::regex code(R"(SHARE_ERR_\w+ = (\d+),)");
    size_t codes = 0;
    for (std::sregex_iterator it(header.begin(), header.end(), code), end; it != end; ++it, ++codes)
        EXPECT_NE(std::string::npos, readme.find("\n| " + (*it)[1].str() + " | "))
            << "code " << (*it)[1] << " is not in the README's table";
    EXPECT_LT(40u, codes);
}

}  // namespace
