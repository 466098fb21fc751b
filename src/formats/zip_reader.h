// SPDX-License-Identifier: MIT
// The ZIP reader behind ArchiveReader: the local-header walk, completed by the central directory.
#pragma once

#include <memory>

#include "formats/reader.h"

namespace vur {

class ByteStream;

// Message when the archive ends inside a local header.
extern const char* const kZipTruncatedMessage;

// Opens the ZIP archive in archive, whose position is the first local header
// (after a self-extractor's stub) or, for an archive that is only an end
// record, anywhere. The stream must outlive the reader.
//
// Entries come in local-header order, folder entries (EntryKind::Folder,
// name without the trailing '\') and Unix symlinks (EntryKind::Symlink with
// the stored target) included. Sizes and CRCs of streamed entries (flag bit
// 3) come from the central directory, else from decoding a stream that ends
// by itself (Deflate, Deflate64, BZip2, LZMA, PPMd, XZ, Zstandard) to its end
// and the data descriptor after it, or for stored data from the first data
// descriptor that agrees with it; the descriptor after a streamed entry is
// passed over in any of its forms. Mode and MTime come from the central
// directory and the extra fields.
//
// Raises VurError (the reader is unusable) for: a walk that stops before an
// entry the central directory places after it ("Archive header broken before
// " + name), an archive cut inside a local header (kZipTruncatedMessage), a
// streamed entry whose end cannot be found ("Unsupported ZIP archive: cannot
// find the end of " + name), the
// last part of a split archive (kZipSplitMessage). ReadData raises
// EntryError for damaged data, a CRC or size mismatch ("CRC failed in " +
// name), an unsupported method, or encryption without a password
// ("Encryption is not supported"; after a wrong one "Wrong password for " +
// name); passwords are asked through callbacks (again after a wrong one) and
// kept for the next entries.
// The password callback comes from options.Callbacks.
std::unique_ptr<ArchiveReader> OpenZipReader(ByteStream& archive, const ReaderOptions& options = {});

}  // namespace vur
