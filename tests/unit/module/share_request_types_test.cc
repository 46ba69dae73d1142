// create, clone, delete, validate_delete and validate_set with a value of every
// JSON type in each place a request holds one: every answer is a reply (no
// throw, no crash, also under the sanitizers), and a parameter of the wrong type
// never answers success.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_read.h"
#include "module_test_util.h"
#include "share_handler.h"
#include "test_root.h"

namespace {

using orve_test::Parse;
using orve_test::Serve;
using orve_test::TestRoot;

const char kWorld[] = R"JSON({
  "volumes": [{"path": "/volume1", "fs": "btrfs", "size_bytes": 1000000, "free_bytes": 500000},
              {"path": "/volume2", "fs": "ext4", "size_bytes": 1000000, "free_bytes": 500000}],
  "conf": {"maxshares": "100000", "support_share_encryption": "yes"},
  "shares": [{"name": "public", "volume": "/volume1"},
             {"name": "src", "volume": "/volume1", "snapshots": [{"name": "GMT+00-2026.01.01-00.00.00"}]}]
})JSON";

// A value of each JSON type, and the texts and containers a reader may trip on.
std::vector<Json::Value> OddValues() {
    std::vector<Json::Value> values = {Json::Value(),
                                       Json::Value(true),
                                       Json::Value(false),
                                       Json::Value(0),
                                       Json::Value(-1),
                                       Json::Value(Json::UInt64(18446744073709551615ULL)),
                                       Json::Value(1.5),
                                       Json::Value(-1e300),
                                       Json::Value(""),
                                       Json::Value(std::string("public\0x", 8)),
                                       Json::Value(Json::arrayValue),
                                       Json::Value(Json::objectValue)};
    values.push_back(Parse(R"([1, "public", null])"));
    values.push_back(Parse(R"({"name": "public", "disable_list": true})"));
    return values;
}

// Where a value goes: a request parameter, or a key of its "shareinfo".
struct Place {
    const char* key;
    bool inShareinfo;
    // The JSON type a value must have for the request to go on; a value of any
    // other type must be refused. Null: any type may pass (it then counts as absent).
    bool (*accepts)(const Json::Value&);
};

bool IsText(const Json::Value& value) { return share_json::IsText(value); }
bool IsObject(const Json::Value& value) { return value.isObject(); }
bool IsTextOrTexts(const Json::Value& value) {
    return IsText(value) || (value.isArray() && share_json::AllTexts(value));
}

const char* const kOptionKeys[] = {
    "desc",          "hidden",           "hide_unreadable",          "enable_recycle_bin", "recycle_bin_admin_only",
    "advanceperm",   "encryption",       "enc_passwd",               "enc_auto_mount",     "enable_share_cow",
    "enable_share_compress", "enable_snapshot_browsing", "share_quota", "HasSchedTask",    "SchedTaskID",
};

struct Method {
    const char* name;
    void (ShareHandler::*serve)();
    // A request that the method would carry out, for a name of its own.
    Json::Value (*request)(const std::string& name);
    std::vector<Place> places;
};

Json::Value CreateRequest(const std::string& name) {
    Json::Value params;
    params["name"] = name;
    params["shareinfo"]["name"] = name;
    params["shareinfo"]["vol_path"] = "/volume1";
    return params;
}

Json::Value CloneRequest(const std::string& name) {
    Json::Value params;
    params["shareinfo"]["name"] = name;
    params["shareinfo"]["name_org"] = "src";
    params["shareinfo"]["vol_path"] = "/volume1";
    params["snapshot"] = "GMT+00-2026.01.01-00.00.00";
    return params;
}

Json::Value DeleteRequest(const std::string&) { return Parse(R"({"name": ["public", "src"]})"); }

Json::Value ValidateSetRequest(const std::string& name) {
    Json::Value params;
    params["name"] = "public";
    params["shareinfo"]["name"] = name;
    params["shareinfo"]["vol_path"] = "/volume2";
    params["shareinfo"]["encryption"] = true;
    return params;
}

std::vector<Place> WithOptions(std::vector<Place> places) {
    for (const char* key : kOptionKeys) places.push_back({key, true, nullptr});
    return places;
}

std::vector<Method> Methods() {
    return {
        {"create", &ShareHandler::CreateShare, CreateRequest,
         WithOptions({{"name", false, IsText}, {"shareinfo", false, IsObject}, {"name", true, IsText},
                      {"vol_path", true, IsText}})},
        {"clone", &ShareHandler::CloneShare, CloneRequest,
         WithOptions({{"shareinfo", false, IsObject}, {"snapshot", false, IsText}, {"name", true, IsText},
                      {"name_org", true, IsText}, {"vol_path", true, nullptr}})},
        {"delete", &ShareHandler::DeleteShare, DeleteRequest, {{"name", false, IsTextOrTexts}}},
        {"validate_delete", &ShareHandler::PreActionDeteleteShare, DeleteRequest, {{"name", false, IsTextOrTexts}}},
        {"validate_set", &ShareHandler::PreActionUpdateShare, ValidateSetRequest,
         {{"name", false, IsText}, {"shareinfo", false, IsObject}, {"name", true, IsText}, {"vol_path", true, IsText},
          {"encryption", true, nullptr}}},
    };
}

TEST(ShareRequestTypes, EveryValueGetsAReplyAndWrongTypesAreRefused) {
    const std::vector<Json::Value> values = OddValues();
    for (const Method& method : Methods()) {
        TestRoot root{std::string(kWorld)};
        int serial = 0;
        for (const Place& place : method.places) {
            for (const Json::Value& value : values) {
                const std::string name = "n" + std::to_string(serial++);
                Json::Value params = method.request(name);
                Json::Value& target = place.inShareinfo ? params["shareinfo"] : params;
                target[place.key] = value;
                SCOPED_TRACE(std::string(method.name) + " " + (place.inShareinfo ? "shareinfo " : "") + place.key +
                             " = " + value.toStyledString());
                Json::Value body;
                ASSERT_NO_THROW(body = Serve(method.serve, params));
                ASSERT_TRUE(body.isObject() && body["success"].isBool()) << body.toStyledString();
                if (!body["success"].asBool()) {
                    EXPECT_TRUE(body["error"]["code"].isInt()) << body.toStyledString();
                } else if (place.accepts) {
                    EXPECT_TRUE(place.accepts(value)) << body.toStyledString();
                }
            }
        }
    }
}

}  // namespace
