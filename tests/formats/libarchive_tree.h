// SPDX-License-Identifier: MIT
// The tree that tools/make-libarchive-fixtures.sh packs into every fixture, rebuilt from the same recipe.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "formats/reader.h"

namespace vur::test {

// One path of the tree with the kind, mode, mtime and data an archive entry is checked against.
struct TreeNode {
    std::string Name;  // '\' between folders
    EntryKind Kind;
    // Permission bits only, compared with an entry's Mode masked by 0777.
    uint32_t Mode;
    int64_t MTime;       // seconds
    std::string Data;    // File: the bytes; Symlink: the target; Hardlink: the entry named
};

inline std::string ReadmeText() {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
}

// Builds 16384 bytes of (i*i + 3*i) mod 256, a fixed pattern that is not constant. For example, i
// = 2 gives 10 and i = 16 gives 304 & 255 = 48.
inline std::string DataBin() {
    std::string s(16384, '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * i + 3 * i) & 255);
    return s;
}

// 1 MiB of zeros with 4096 'A' bytes at offset 0 and 4096 'B' bytes at 512 KiB, so a sparse writer
// can leave the rest as holes.
inline std::string SparseImg() {
    std::string s(1024 * 1024, '\0');
    std::fill(s.begin(), s.begin() + 4096, 'A');
    std::fill(s.begin() + 512 * 1024, s.begin() + 512 * 1024 + 4096, 'B');
    return s;
}

// Every node any fixture holds; hard.txt and sparse.img only in the tars.
inline const std::vector<TreeNode>& Tree() {
    // Built once, on the first call. FindNode returns pointers into this vector, which stay valid
    // for the run.
    static const std::vector<TreeNode> kTree = {
        {"hello.txt", EntryKind::File, 0644, 1614834367, "Hello, world\n"},
        {"hard.txt", EntryKind::Hardlink, 0644, 1614834367, "hello.txt"},
        {"bin", EntryKind::Folder, 0755, 1400000000, ""},
        {"bin\\run.sh", EntryKind::File, 0755, 1600000000, "#!/bin/sh\necho run\n"},
        {"docs", EntryKind::Folder, 0755, 1400000000, ""},
        {"docs\\readme.md", EntryKind::File, 0640, 1500000000, ReadmeText()},
        {"docs\\empty.txt", EntryKind::File, 0600, 1500000000, ""},
        {"docs\\deep", EntryKind::Folder, 0755, 1400000000, ""},
        {"docs\\deep\\deeper", EntryKind::Folder, 0755, 1400000000, ""},
        {"docs\\deep\\deeper\\note.txt", EntryKind::File, 0644, 1614834367, "deep\n"},
        {"data.bin", EntryKind::File, 0644, 1600000000, DataBin()},
        {"\xC3\xBCn\xC3\xAF" "code \xC3\xB1" "ame.txt", EntryKind::File, 0644, 1614834367, "utf8\n"},
        {"link.txt", EntryKind::Symlink, 0777, 1614834367, "hello.txt"},
        {"empty", EntryKind::Folder, 0750, 1400000000, ""},
        {"sparse.img", EntryKind::File, 0644, 1614834367, SparseImg()},
    };
    return kTree;
}

// An exact match on the full name, '\' separators included. Returns nullptr when no node has that
// name.
inline const TreeNode* FindNode(const std::string& name) {
    for (const auto& n : Tree())
        if (n.Name == name) return &n;
    return nullptr;
}

// The tree's names less those given.
inline std::vector<std::string> AllBut(std::initializer_list<const char*> left) {
    std::vector<std::string> out;
    for (const auto& n : Tree()) {
        bool keep = true;
        for (const char* l : left) keep = keep && n.Name != l;
        if (keep) out.push_back(n.Name);
    }
    return out;
}

// The same bytes as the tree's non-ASCII file name.
inline const char* const kUnicodeName = "\xC3\xBCn\xC3\xAF" "code \xC3\xB1" "ame.txt";

}  // namespace vur::test
