// SPDX-License-Identifier: MIT
// The archive types File > New offers, and the name a typed name gets from the type chosen.
#pragma once

#include <string>
#include <vector>

#include "formats/archive_writer.h"

namespace vur {

struct TSaveType {
    TWriteFormat Format;
    std::string Label;                    // the filter as the dialog shows it: "ZIP archive (*.zip)"
    std::vector<std::string> Extensions;  // with their dots; the first is given to names without one
};

// Every type VUR writes, VUR's own first (the default), then ZIP, tar and
// its compressions, 7z.
const std::vector<TSaveType>& SaveTypes();

// The name the archive gets when name was typed and type chosen: a name that
// already ends in an extension VUR writes keeps it (the name decides the
// format written); any other gets the type's first extension.
std::string NameForSaveType(const std::string& name, const TSaveType& type);

// The name shown in the dialog after the user switched to type: its
// writable extension, if it has one, replaced by the type's; other names
// stay as they are.
std::string SwapSaveTypeExtension(const std::string& name, const TSaveType& type);

}  // namespace vur
