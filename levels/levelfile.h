// The model of a level file that the checker and the editor share: a file read
// field by field through the game's own reader, the level that the game makes
// of it, why that may differ from what the text says, and the text that
// writes a level back.
#ifndef PELLARO_LEVELS_LEVELFILE_H
#define PELLARO_LEVELS_LEVELFILE_H

#include "main.h"

#include <istream>
#include <string>
#include <vector>

// "level<N>.txt", the name the game opens level N by.
std::string levelFileName(int number);

// The N of a file named level<N>.txt (N from 1, no leading zero, at most six
// digits, as a set file allows), or 0 for any other name.
int levelFileNumber(const std::string& name);

// A level as the game plays it.
struct Level
{
    std::string title;
    char cells[wallRows][wallColumns]; // '1' to '9' a brick, '0' an empty cell
    bool moreLevels = false;

    Level(); // no title, no bricks, the last level
    bool operator==(const Level& other) const;
    bool operator!=(const Level& other) const { return !(*this == other); }
    int breakableBricks() const;
    int points() const; // what its breakable bricks are worth together
};

// One line of a level file, as the game reads it and as it stands.
struct Field
{
    int line = 0;
    std::string text;     // what the game reads
    std::string whole;    // the whole line, without its line end
    bool present = false; // the file has this line
    bool tooLong = false; // longer than the field: the game reads nothing after it
    bool crlf = false;    // it ends in CR LF
};

// A level file read as the game reads it.
struct LevelText
{
    Field title;
    Field count;
    int rowCount = 0;        // as the game reads it, a negative one as 0
    bool countPlain = false; // written as a number: digits, perhaps after a '-'
    std::vector<Field> rows; // every row line the game reads, past the eleventh too
    Field flag;
    bool moreText = false; // text other than blanks after the flag
    bool crlf = false;     // its first line ends in CR LF, and so shall a rewrite
    Level level;           // what the game makes of it
};

// Reads a level file through two streams over the same bytes: one for the
// game's field reader, one to see each line whole.
LevelText readLevelText(std::istream& game, std::istream& text);
LevelText readLevelText(const std::string& bytes);

// A level file read as the game reads it, from its first levelFileLimit
// bytes only: the game's fields end long before that, so the level is the
// same, and a file of gigabytes costs no more. *cut tells whether there was
// more, when it is given.
const std::size_t levelFileLimit = 1 << 20;
LevelText readLevelFile(const std::string& path, bool* cut = nullptr);

// Why the game reads this file differently from what its text says, in
// words; empty when it reads it as written.
std::string differenceFromText(const LevelText& text);

// The text of a level: its title; its row count, up to the last row that holds
// a brick (1 for a wall without bricks); its rows, empty cells as '0' and each
// row ending after its last brick; and the follow-on flag, '1' or '0'.
std::string writeLevel(const Level& level, bool crlf);

#endif
