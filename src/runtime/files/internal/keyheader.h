// The header of a key file, block 0: its bytes and the fields read from them. The rest of
// the file (the nodes, node 1's LONG, the free list) is drawn in keypager.h.
//
// The bytes, all numbers little-endian:
//
//    0        4        8        12       16       20       24       28  29  30  31     33
//   +--------+--------+--------+--------+--------+--------+--------+---+---+---+------+------+
//   | root   |entries | nodes  |last    |record  |record  | zero   |flg|lim|cmp|entry |height|
//   | node   |        |in file |leaf    |of last |of first|        |   |   |   | size |      |
//   +--------+--------+--------+--------+--------+--------+--------+---+---+---+------+------+
//   flg: key flags (0x01 index, 0x10 duplicates, 0x20 no case, 0x40 blank keys)
//   lim: most entries a node holds, 499 / (key length + 4); cmp: key components;
//   entry size: key length + 4; height: levels of the tree, 1 when the root is a leaf.
//   A new file: root 1, entries 0, nodes 1, last leaf 1, records 0, height 1, and one empty
//   node.
#pragma once
#include <cstddef>
#include <cstdint>

namespace rt::keys {

constexpr std::size_t kHeaderBytes = 35;
constexpr std::uint16_t kMaxHeight = 40;

// Where each field of the header lies (the drawing above).
namespace headerAt {
inline constexpr std::size_t Root = 0, Entries = 4, Nodes = 8, LastLeaf = 12, LastRecord = 16,
                             FirstRecord = 20, Zero = 24, Flags = 28, Limit = 29, Components = 30,
                             EntrySize = 31, Height = 33;
}  // namespace headerAt

// The fields of the header, decoded (keypager.cpp reads and writes them).
struct Header {
  std::uint32_t root = 1, entries = 0, nodes = 1, lastLeaf = 1, lastRecord = 0, firstRecord = 0;
  std::uint8_t flags = 0, limit = 0, components = 0;
  std::uint16_t entrySize = 0, height = 1;
  std::uint32_t zero = 0;  // as read; always written as 0

  void decode(const std::uint8_t* p);
  void encode(std::uint8_t* p) const;
  bool nodesInRange() const {
    return root != 0 && root <= nodes && lastLeaf != 0 && lastLeaf <= nodes;
  }
  bool heightSane() const { return height >= 1 && height <= kMaxHeight; }
  bool sameShape(const Header& o) const {
    return root == o.root && entries == o.entries && nodes == o.nodes && lastLeaf == o.lastLeaf &&
           height == o.height;
  }
};

}  // namespace rt::keys
