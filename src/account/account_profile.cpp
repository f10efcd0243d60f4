#include "account/account_profile.h"

#include "core/strict_json.h"

namespace varnis {

namespace {

using Json = nlohmann::ordered_json;

bool take_text(const Json& object, const char* key, std::string& out) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return false;
    }
    out = it->get<std::string>();
    return true;
}

bool take_flag(const Json& object, const char* key, bool& out) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) {
        return false;
    }
    out = it->get<bool>();
    return true;
}

} // namespace

Json to_json(const AccountProfile& p) {
    Json json = Json::object();
    json["auth_mode"] = p.auth_mode;
    json["logged_in"] = p.logged_in;
    json["login"] = p.login;
    json["nickname"] = p.nickname;
    json["birth_date"] = p.birth_date ? Json(*p.birth_date) : Json(nullptr);
    json["age_verified"] = p.age_verified;
    json["keychain_backend"] = p.keychain_backend;
    json["token_stored"] = p.token_stored;
    return json;
}

std::optional<AccountProfile> parse_account_profile(std::string_view text) {
    auto parsed = parse_json_strict(text);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    const Json& object = *parsed;
    AccountProfile p;
    if (!take_text(object, "auth_mode", p.auth_mode) ||
        !take_flag(object, "logged_in", p.logged_in) || !take_text(object, "login", p.login) ||
        !take_text(object, "nickname", p.nickname) ||
        !take_flag(object, "age_verified", p.age_verified) ||
        !take_text(object, "keychain_backend", p.keychain_backend) ||
        !take_flag(object, "token_stored", p.token_stored)) {
        return std::nullopt;
    }
    p.birth_date.reset();
    if (const auto it = object.find("birth_date"); it != object.end()) {
        if (it->is_string()) {
            p.birth_date = it->get<std::string>();
        } else if (!it->is_null()) {
            return std::nullopt;
        }
    }
    return p;
}

} // namespace varnis
