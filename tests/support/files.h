#pragma once
// Whole-file reads for assertions on what the program wrote.
#include <string>
#include <vector>

namespace vdz::testing {

// The bytes of a file; empty when it cannot be read.
std::string readAll(const std::string &path);

// The lines of the data folder's rovu.log in UTF-8, without their time
// stamps ("NAME - text").
std::vector<std::string> rovuLogLines(const std::string &dirmain);

// The text of a log file in UTF-8 (logs are written in Windows-1252).
std::string logText(const std::string &path);

// Zeroes the root page of the order whose key expression is `expression` in
// the bag at `bag`, damage met only when the order is read; false when the
// bag holds no such order or cannot be written.
bool breakOrderRoot(const std::string &bag, const std::string &expression);
// The same for the order's `n`-th leaf from the left (0 the first); false
// also when the order has no such leaf.
bool breakOrderLeaf(const std::string &bag, const std::string &expression, int n);

// Damage that every read through an order meets, whatever part of it the
// read wants: its root page (an interior one) zeroed; every leaf counting 7
// keys more than it holds; every child pointer of its root set to junk.
// Damage inside the leaves, whose pages stay whole: in every leaf of three
// entries or more the middle one names the record of the first one
// (another record, with another key).
enum class OrderDamage { ZeroedRoot, LeafCountsPlus7, JunkChildren, EntryNamesAnotherRecord };
// Does `how` to the order whose key expression is `expression` in the bag
// at `bag`; false when the bag holds no such order, the order's tree has a
// single level, or the bag cannot be written.
bool damageOrder(const std::string &bag, const std::string &expression, OrderDamage how);
// Points the children of the root of the order whose key expression is
// `expression` at those of the order of `other` (same key length, both
// roots interior), in turn: the order reads the other's pages. False when
// that cannot be done.
bool pointOrderAtAnother(const std::string &bag, const std::string &expression, const std::string &other);

// Changes one byte of one leaf entry's key in the order whose key
// expression is `expression`, as a program that changes a row without its
// bag leaves it: the last entry whose key begins with `prefix` (bytes as the
// bag holds them) gets `to` at byte `at` of its key, and the interior
// entries that repeat that entry the same key; its record stays. False when
// there is no such entry, when the new key would stand out of key order, or
// when the bag cannot be written.
bool rekeyEntry(const std::string &bag, const std::string &expression, const std::string &prefix, size_t at,
                char to);

} // namespace vdz::testing
