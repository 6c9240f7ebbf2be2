#pragma once

#include <string_view>

// Who made the player, as the credit label and the author box name them. The contact number is a
// placeholder, not anyone's account.
namespace AuthorCredit {
inline constexpr std::string_view nickname = "木青";
inline constexpr std::string_view contactNumber = "QQ 00000000";
} // namespace AuthorCredit
