/*
 * Reads a level file two ways at once, field by field through readField as the game does and line
 * by line as the text stands, says why the two may differ, and writes a level back as text.
 * readLevelFile takes at most levelFileLimit bytes and passes them to readLevelText. readLevelText
 * runs one LineReader over two streams on those bytes: the title, the row count, that many rows,
 * then the follow-on flag, each read at the game's limit for it. The LevelText it fills feeds
 * differenceFromText, which names the first way the game's reading departs from the text.
 * writeLevel turns a Level back into text that reads as the same level.
 */
#include "levelfile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// ---------------------------------------------------------------- the level

std::string levelFileName(int number)
{
    return convertToString("level", number, ".txt");
}

// Ten to fifteen characters leave one to six digits between "level" and ".txt", and a first digit
// of '0' turns away both leading zeros and level0.txt: "level12.txt" has eleven characters and
// gives 12, while "level1a.txt" gives 0.
int levelFileNumber(const std::string& name)
{
    if (name.size() < 10 || name.size() > 15 || name.compare(0, 5, "level") != 0 ||
        name.compare(name.size() - 4, 4, ".txt") != 0 || name[5] == '0')
        return 0;
    int number = 0;
    for (std::size_t i = 5; i < name.size() - 4; i++) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

Level::Level()
{
    // Every cell starts as '0', the empty cell, so a level read from fewer or shorter rows keeps
    // empty cells beyond them.
    std::memset(cells, '0', sizeof cells);
}

bool Level::operator==(const Level& other) const
{
    // Cells are compared byte by byte, which works because the constructor and readLevelText only
    // ever store a brick or '0' in a cell.
    return title == other.title && moreLevels == other.moreLevels &&
           std::memcmp(cells, other.cells, sizeof cells) == 0;
}

int Level::breakableBricks() const
{
    int count = 0;
    for (const auto& row : cells)
        for (char cell : row)
            count += isBreakableCell(cell) ? 1 : 0;
    return count;
}

int Level::points() const
{
    int sum = 0;
    for (const auto& row : cells)
        for (char cell : row)
            sum += brickPoints(cell);
    return sum;
}

// ---------------------------------------------------------------- reading

namespace {

// Walks both streams a line at a time.
class LineReader
{
  public:
    LineReader(std::istream& game, std::istream& text) : game(game), text(text) {}

    // Each call advances both streams by one line, so the line number and the two readings of the
    // line stay in step.
    Field next(int limit)
    {
        Field field;
        field.line = ++line;
        if (std::getline(text, field.whole)) {
            field.present = true;
            // A CR counts as part of a CR LF ending only when a newline followed it; a last line
            // ending in a lone CR without a newline sets eof and keeps its CR in whole.
            field.crlf = !text.eof() && !field.whole.empty() && field.whole.back() == '\r';
            if (field.crlf)
                field.whole.pop_back();
        }
        // tooLong needs the game stream to have been good before this read, so a failure left over
        // from an earlier field is not blamed on this one, and the whole line must also exceed the
        // limit.
        bool readable = game.good();
        field.text = readField(game, limit);
        field.tooLong = readable && game.fail() && static_cast<int>(field.whole.size()) > limit;
        return field;
    }

    // Consumes the rest of the text stream; lines of nothing but spaces, tabs and CRs do not count
    // as text.
    bool hasMoreText()
    {
        std::string rest;
        while (std::getline(text, rest))
            if (rest.find_first_not_of(" \r\t") != std::string::npos)
                return true;
        return false;
    }

  private:
    std::istream& game;
    std::istream& text;
    int line = 0;
};

// Allows leading spaces and tabs and one '-', then needs at least one digit and nothing but digits
// to the end: " 12" and "-3" pass, while "", "-" and "12 " do not.
bool isPlainNumber(const std::string& text)
{
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return false;
    std::size_t digits = text[start] == '-' ? start + 1 : start;
    if (digits == text.size())
        return false;
    for (std::size_t i = digits; i < text.size(); i++)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

} // namespace

LevelText readLevelText(std::istream& game, std::istream& text)
{
    LevelText out;
    LineReader reader(game, text);
    out.title = reader.next(titleLimit);
    out.crlf = out.title.crlf;
    out.level.title = out.title.text;

    out.count = reader.next(rowCountLimit);
    out.countPlain = isPlainNumber(out.count.text);
    // A count that is not a number gives 0 and a negative one is clamped to 0, so "-3" reads no
    // rows.
    out.rowCount = std::max(std::atoi(out.count.text.c_str()), 0);

    // Every counted row is read so that the flag is found on the line where the game finds it, but
    // only the first wallRows rows become cells, and any character that is not a brick becomes
    // '0'.
    for (int r = 0; r < out.rowCount; r++) {
        out.rows.push_back(reader.next(rowLimit));
        if (r >= wallRows)
            continue;
        const std::string& row = out.rows.back().text;
        for (std::size_t c = 0; c < row.size(); c++)
            out.level.cells[r][c] = isBrickCell(row[c]) ? row[c] : '0';
    }

    out.flag = reader.next(flagLimit);
    out.level.moreLevels = !out.flag.text.empty() && out.flag.text[0] == '1';
    // Trailing text is looked for only when the flag line exists.
    out.moreText = out.flag.present && reader.hasMoreText();
    return out;
}

LevelText readLevelText(const std::string& bytes)
{
    // Two separate streams over the same bytes let the game's reader and the line reader each keep
    // their own position.
    std::istringstream game(bytes);
    std::istringstream text(bytes);
    return readLevelText(game, text);
}

LevelText readLevelFile(const std::string& path, bool* cut)
{
    std::ifstream in(path, std::ios::binary);
    // Asking for one byte past the limit is how a longer file shows itself: gcount then exceeds
    // levelFileLimit. A file that cannot be opened reads as no bytes, which differenceFromText
    // reports as empty.
    std::string bytes(levelFileLimit + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    if (cut)
        *cut = bytes.size() > levelFileLimit;
    if (bytes.size() > levelFileLimit)
        bytes.resize(levelFileLimit);
    return readLevelText(bytes);
}

std::string differenceFromText(const LevelText& text)
{
    auto line = [](const Field& field) { return "line " + std::to_string(field.line); };
    auto tooLong = [&](const Field& field, const char* what, int limit) {
        return line(field) + " (" + what + ") is longer than " + std::to_string(limit) +
               " characters: the game reads nothing after it";
    };
    // The checks run in the order the game reads the fields, and only the first one found is
    // reported.
    if (!text.title.present)
        return "the file is empty";
    if (text.title.tooLong)
        return tooLong(text.title, "the title", titleLimit);
    for (char c : text.title.text) {
        // The cast keeps bytes from 128 up, such as those of UTF-8, from being taken for control
        // characters.
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127)
            return "the title holds a control character";
    }
    if (text.count.tooLong)
        return tooLong(text.count, "the row count", rowCountLimit);
    // Unlike isPlainNumber, this wants digits only, so a leading blank or a '-' is reported here
    // together with the row count the game reads instead.
    if (!text.count.present || text.count.text.empty() ||
        text.count.text.find_first_not_of("0123456789") != std::string::npos)
        return "the row count '" + text.count.text + "' is not a plain number: the game reads " +
               std::to_string(text.rowCount) + " rows";
    if (text.rowCount > wallRows)
        return "the row count " + std::to_string(text.rowCount) + " is more than " +
               std::to_string(wallRows) + ": rows past the eleventh hold no bricks";
    // Rows past wallRows are checked too, since the game reads them before the flag.
    for (const Field& row : text.rows) {
        if (!row.present)
            return "the file ends before its rows do";
        if (row.tooLong)
            return tooLong(row, "a row", rowLimit);
        for (char c : row.text)
            if (!isBrickCell(c) && c != '0' && c != ' ')
                return line(row) + " holds a cell other than 1 to 9, 0 and blank";
    }
    if (text.flag.tooLong)
        return tooLong(text.flag, "the follow-on flag", flagLimit);
    if (text.moreText)
        return "there is text after the follow-on flag";
    return "";
}

// ---------------------------------------------------------------- writing

std::string writeLevel(const Level& level, bool crlf)
{
    const char* end = crlf ? "\r\n" : "\n";
    // Starting at 1 lets a wall without bricks still write one empty row; otherwise rows becomes
    // the index after the last row holding a brick.
    int rows = 1;
    for (int r = 0; r < wallRows; r++)
        for (char cell : level.cells[r])
            if (isBrickCell(cell))
                rows = r + 1;

    std::string out = level.title + end + std::to_string(rows) + end;
    for (int r = 0; r < rows; r++) {
        // Each row stops after its last brick, so trailing empty cells are dropped and a row
        // without bricks is just a line end; empty cells before the last brick are written as '0'.
        int length = 0;
        for (int c = 0; c < wallColumns; c++)
            if (isBrickCell(level.cells[r][c]))
                length = c + 1;
        for (int c = 0; c < length; c++)
            out += isBrickCell(level.cells[r][c]) ? level.cells[r][c] : '0';
        out += end;
    }
    out += level.moreLevels ? '1' : '0';
    out += end;
    return out;
}
