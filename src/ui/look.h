// SPDX-License-Identifier: MIT
// What the program's forms share in their look.
#pragma once

#include <QFont>

namespace vur {

// The font of every form; the system substitutes its nearest face where
// Tahoma is missing.
inline QFont FormFont() { return QFont(QStringLiteral("Tahoma"), 8); }

}  // namespace vur
