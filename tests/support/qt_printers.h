#pragma once

// Readable Qt text in GoogleTest failure messages. Every test file of a program that compares
// QString values must see this, or the printers differ between its files.

#include <ostream>

#include <QString>

inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }
