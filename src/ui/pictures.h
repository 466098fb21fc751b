// SPDX-License-Identifier: MIT
// The program's own pictures, drawn in code: menu pictures, the about picture and the walking figure.
#pragma once

#include <QIcon>
#include <QImage>

namespace vur {

// The menu pictures, 16 by 16: 0 New, 1 Open, 2 Add Folder, 3 Extract, 4 Test, 5 Delete.
enum TPicture { picNew = 0, picOpen = 1, picAddFolder = 2, picExtract = 3, picTest = 4, picDelete = 5 };
QIcon MenuPicture(TPicture picture);

// The window's icon.
QIcon ProgramIcon();

// The about picture, width by height, opaque.
QImage AboutPicture(int width, int height);

// The walking figure, 68 by 69, transparent around it.
QImage WalkerPicture();

}  // namespace vur
