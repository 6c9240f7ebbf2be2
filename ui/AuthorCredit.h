#pragma once

#include <QString>

// Who made the player, as the credit label and the author box name them. The contact number is a
// placeholder, not anyone's account.
namespace AuthorCredit {
inline const QString nickname = QStringLiteral("木青");
inline const QString contactNumber = QStringLiteral("QQ 00000000");
} // namespace AuthorCredit
