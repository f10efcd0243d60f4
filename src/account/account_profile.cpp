#include "account/account_profile.h"

#include "core/strict_json.h"

namespace varnis {

using Json = nlohmann::ordered_json;

Json to_json(const AccountProfile& p) {
    Json json = Json::object();
    json["auth_mode"] = p.auth_mode;
    json["logged_in"] = p.logged_in;
    json["login"] = p.login;
    json["nickname"] = p.nickname;
    json["birth_date"] = json_or_null(p.birth_date);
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
    if (!read_string_field(object, "auth_mode", p.auth_mode) ||
        !read_bool_field(object, "logged_in", p.logged_in) ||
        !read_string_field(object, "login", p.login) ||
        !read_string_field(object, "nickname", p.nickname) ||
        !read_bool_field(object, "age_verified", p.age_verified) ||
        !read_string_field(object, "keychain_backend", p.keychain_backend) ||
        !read_bool_field(object, "token_stored", p.token_stored)) {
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
