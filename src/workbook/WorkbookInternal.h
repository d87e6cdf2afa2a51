// Shared pieces of the two readers: the memory bounds, the messages and the date numbers.
#pragma once

#include "workbook/Workbook.h"

#include <cstdint>

namespace tarvelo::workbook {

// Bounds on what a reader keeps in memory or streams, whatever a file claims.
// Text kept from the shared strings of an .xlsx: characters and entries.
inline constexpr qint64 kMaxSharedStringChars = 64ll << 20;
inline constexpr qint64 kMaxSharedStrings = 4ll << 20;
// Text of one cell, and of all the cells of one row kept together.
inline constexpr qint64 kMaxCellChars = 1ll << 20;
inline constexpr qint64 kMaxRowChars = 8ll << 20;
// Bytes of XML the parser may buffer for one unfinished token (a run of text, a tag).
inline constexpr qint64 kMaxTokenBytes = 16ll << 20;
// Element nesting in any XML part.
inline constexpr int kMaxXmlDepth = 128;
// Uncompressed bytes streamed from one part: the workbook's metadata, the shared strings, a
// sheet. They bound the time a zip bomb can take, not memory, which stays bounded anyway.
inline constexpr qint64 kMaxMetadataBytes = 16ll << 20;
inline constexpr qint64 kMaxSharedStringBytes = 1ll << 30;
inline constexpr qint64 kMaxSheetBytes = 2ll << 30;
// An .xls file: libfreexl reads it whole, and its cell grid is at most 65 536 × 256 cells.
inline constexpr qint64 kMaxXlsBytes = 256ll << 20;
// Records of an .xls walked by our own check (8 bytes kept for each).
inline constexpr qint64 kMaxXlsRecords = 8ll << 20;
// The cells libfreexl allocates for the recorded ranges of all the sheets (16 bytes each).
inline constexpr qint64 kMaxXlsGridCells = 16ll << 20;
// Formula results, booleans and errors kept from an .xls.
inline constexpr qint64 kMaxXlsCachedValues = 1ll << 20;

// The file as the messages name it.
QString displayName(const QString& path);

[[noreturn]] void fail(const QString& message);
[[noreturn]] void failCorrupt(const QString& path, const QString& detail);
[[noreturn]] void failTooLarge(const QString& path, const QString& detail);
[[noreturn]] void failBadAddress(const QString& path, const QString& address);
[[noreturn]] void failBadCell(const QString& path, int row, int column);
[[noreturn]] void failNoSheet(const QString& path, int number, int count);

// Days from the day a date system counts from to the given civil date (proleptic Gregorian):
// 1900 system from 1899-12-30 (so 1900-03-01 is 61, as Excel counts), 1904 system from
// 1904-01-01. False when the date is no real date.
bool dateSerial(int year, int month, int day, bool system1904, double& serial);
// "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SS[.fff][Z]", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS" → the serial
// number (a time alone is the fraction of a day).
bool isoDateSerial(QStringView text, bool system1904, double& serial);

std::unique_ptr<Workbook> openXlsx(const QString& path);
std::unique_ptr<Workbook> openXls(const QString& path);

} // namespace tarvelo::workbook
