// SPDX-License-Identifier: MIT
// What the program's forms share in their look.
#pragma once

#include <QFont>
#include <QGuiApplication>

namespace vur {

// The font of every form: the desktop's own (what its platform theme gives
// the application), so the window reads like the rest of the desktop.
inline QFont FormFont() { return QGuiApplication::font(); }

}  // namespace vur
