// SPDX-License-Identifier: MIT
// Writing an archive other than a new VUR2 one: the shared formats, and changes to an existing archive (adding, replacing, deleting).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/host.h"
#include "formats/archive_writer.h"

namespace vur {

class ByteStream;

// A file to add: its path on disk and its entry name ('\' between folders).
struct TAddedFile {
    std::string Path;
    std::string Name;
    // Opens the file for reading (a descriptor, or -1 with *reason set to the
    // text after "Cannot open " + Path); unset: opened by Path.
    std::function<int(std::string* reason)> Open;
};

struct TArchiveChange {
    std::string ArchivePath;  // absolute; the original when FromExisting
    TWriteFormat Format = TWriteFormat::Vur2;
    // Copy the entries of the archive at ArchivePath first (VUR2: their
    // bytes as they are; other formats: decoded and written again).
    bool FromExisting = false;
    // Rows (files, in archive order) of the existing archive to leave out.
    std::vector<bool> Delete;
    // Files written after the kept entries. A file whose name an existing
    // entry has replaces that entry when the host agrees; otherwise it is
    // not added.
    std::vector<TAddedFile> Files;
    TCompressionSettings Settings;
};

// Writes the whole changed archive into out, a fresh file that the caller
// puts in place of the original once this returns. Warnings (a file that
// cannot be opened) go through warn; status, progress, cancel and the
// overwrite question through host. Raises on every failure.
void WriteArchiveChange(const TArchiveChange& change, ByteStream& out, Host& host,
                        const std::function<void(const std::string&)>& warn);

struct OperationContext;
class PendingOutput;

// Writes the archive of an add or delete operation through
// WriteArchiveChange into out and puts it in place of the original.
void CommitArchiveChange(const OperationContext& op, TArchiveChange change, PendingOutput& out);

}  // namespace vur
