/*
 * Maps AccountProfile to and from JSON through one shape table, so writing and strict reading
 * share the same keys. Only birth_date is declared optional; the other seven fields are required.
 */
#include "account/account_profile.h"

#include "core/json_record.h"

namespace varnis {

namespace {

using Json = nlohmann::ordered_json;

using P = AccountProfile;
constexpr auto kShape = json_record::object_shape<P>(
    json_record::field("auth_mode", &P::auth_mode), json_record::field("logged_in", &P::logged_in),
    json_record::field("login", &P::login), json_record::field("nickname", &P::nickname),
    json_record::optional("birth_date", &P::birth_date),
    json_record::field("age_verified", &P::age_verified),
    json_record::field("keychain_backend", &P::keychain_backend),
    json_record::field("token_stored", &P::token_stored));

} // namespace

Json to_json(const AccountProfile& profile) {
    return json_record::write(kShape, profile);
}

std::optional<AccountProfile> parse_account_profile(std::string_view text) {
    return json_record::read_document(kShape, text);
}

} // namespace varnis
