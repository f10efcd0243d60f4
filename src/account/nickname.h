#pragma once

#include <string>
#include <string_view>

namespace varnis {

// "Varni #N" for lang exactly "en", otherwise "Мервилан #N", where N in
// 1000..9999 comes from the first two bytes of SHA-256(login).
std::string generate_offline_nickname(std::string_view login, std::string_view lang);

// The nickname sign-in gives: the login "1042" and the placeholder login keep
// the number 1042, any other login gets `generate_offline_nickname`.
std::string offline_nickname_for_login(std::string_view login, std::string_view lang);

} // namespace varnis
