// The chain of level files that the editor works on: the levels as the author
// changes them, what their files hold, undo and redo, and a save that never
// leaves a half-written or lost level behind.
#ifndef PELLARO_EDITOR_CHAIN_H
#define PELLARO_EDITOR_CHAIN_H

#include "levelfile.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

// A file's times, inode and size in one number, to see a change cheaply; 1
// when there is no file.
unsigned long long stampOf(const std::filesystem::path& path);

// Writes a file of the directory whole: into a temporary file beside it,
// flushed to disk, then renamed over it; on failure nothing changes.
bool writeFileWhole(const std::string& dir, const std::string& name, const std::string& content,
                    std::string& error);

class Chain
{
  public:
    // Reads level1.txt, level2.txt, ... from a directory, up to the first
    // number that is missing: the chain the game plays. Level files past a
    // gap are read too, and kept aside: the game never reaches them. A
    // directory without levels gives one empty level, unmodified. Fails when
    // the directory does not exist or cannot be listed; one that cannot be
    // written opens, but never saves.
    bool open(const std::string& directory, std::string& error);

    // Level files past a gap in the numbering, which the game never reaches,
    // by their numbers; and the change, undoable, that closes the gaps by
    // putting them at the end of the chain, to be renumbered by a save.
    std::vector<int> strandedFiles() const;
    int adoptStranded();
    // The level in the file past the gap of that number, or null.
    const Level* strandedLevel(int number) const;

    // The levels of the chain whose files another program changed since the
    // editor read or wrote them, by index. A file is read again only when its
    // time or size changed, so that a check costs little.
    std::vector<int> changedOnDisk();

    // Level files that another program made since the editor read the
    // directory, by number: read and kept aside as files past a gap are,
    // never replaced by a save without the author's word.
    std::vector<int> appearedOnDisk();

    // Follows a renumbering made on disk by another program (a level
    // inserted or deleted there and saved): a level of the chain whose file's
    // text now lies, unchanged, in another file takes that file as its own,
    // and a file between them that no level of the chain has (one inserted
    // there) joins the chain at its place, as read. A level whose number
    // another one took, its own text found nowhere, is kept as one whose
    // file was removed. Returns the indices of the levels taken in, after
    // the change; *moved counts the levels that followed their files.
    std::vector<int> followRenumbering(int* moved = nullptr);

    // Whether level i differs from its file, or has none.
    bool isLevelModified(int i) const { return needsWrite(i); }

    // Whether level i's file was removed by another program since the
    // editor read it: the level is kept, unsaved, for a save to write back.
    bool isLevelGone(int i) const { return vanished.count(levels[i].id) > 0; }

    // Takes level i from its file as it is now, as when the chain was opened;
    // what the level had that was not saved comes back with undo. False when
    // the file cannot be read.
    bool reload(int i);

    // Why the directory cannot be saved to, or empty; and a reason the
    // editor has for not saving there (another editor has it open).
    const std::string& directoryReadOnly() const { return readOnlyDir; }
    void setReadOnly(const std::string& why) { readOnlyDir = why; }

    const std::string& directory() const { return dir; }
    int size() const { return static_cast<int>(levels.size()); }
    const Level& level(int i) const { return levels[i].level; }

    // Why a level's file reads differently in the game from its text, or why
    // its follow-on flag disagrees with the files around it; empty when the
    // level can be edited, which a confirmed rewrite also allows.
    std::string readOnlyReason(int i) const;
    void confirmRewrite(int i);

    // Changes, each undoable. A change that would alter a read-only level is
    // not made: it returns that level's index, and -1 when it was made or had
    // nothing to change. Cells are '0' (empty) or '1' to '9'; a title takes at
    // most 254 characters of Latin-1 without control characters, as the game
    // shows it.
    int setCell(int i, int row, int column, char cell);
    int setTitle(int i, const std::string& title);
    int insertAfter(int i);
    int remove(int i);
    int duplicate(int i);                   // a copy of level i after it
    int move(int i, int to);                // level i to place `to`, the others closing up
    int fillRow(int i, int row, char cell); // every cell of a row

    // Cells painted between these two undo as one step.
    void beginStroke();
    void endStroke();

    // Undo and redo return the level that the step changed, or -1.
    int undo();
    int redo();

    // Changes not yet on disk.
    bool isModified() const;

    // Writes every level that changed, each to a temporary file that is
    // flushed to disk and then renamed over the old one, renumbering the
    // files after an inserted or deleted level and keeping the old text of a
    // rewritten read-only file as level<N>.txt.orig. When any write fails,
    // every file is left as it was and the error says why. A file that the
    // editor did not read, that changed on disk since, or that holds a level
    // past a gap is never replaced or removed: the save writes nothing and
    // lists them in conflicts(), unless overwrite says to replace them, each
    // old text kept as level<N>.txt.orig. *written counts the files written.
    bool save(std::string& error, bool overwrite = false, int* written = nullptr);
    const std::vector<std::string>& conflicts() const { return conflicting; }

    // The text that a level has on disk, or would have after a save.
    std::string text(int i) const;

    // The chain as the author has it, unsaved changes included, with the
    // level files as the editor knows them, as one text for a recovery file;
    // and the change, undoable, that makes the chain that text again. Fails,
    // changing nothing, on a text that is not one. Until the next save, a
    // file that changed on disk or was made after the text was written is
    // not replaced without overwrite, as one the editor did not read.
    std::string recoveryText() const;
    bool restore(const std::string& recovery, std::string& error);

    // Whether a title can be shown by the game as it is typed.
    static bool isValidTitle(const std::string& title);

  private:
    struct Entry
    {
        int id;
        Level level;
    };
    struct OnDisk
    {
        int number;                   // N of its file level<N>.txt
        std::string bytes;            // the file's text
        Level level;                  // what the game reads from it
        bool crlf = false;            // its line ends
        std::string textReason;       // why the game reads it differently from its text
        std::string reason;           // that, or why its flag disagrees with the chain
        unsigned long long stamp = 0; // its time and size when read, to see a change cheaply

        // The level and the reasons, from the bytes as the game reads them.
        void readBytes();
    };
    struct Snapshot
    {
        std::vector<Entry> levels;
        int focus; // the level the step changed
    };

    bool isLocked(int id) const;
    bool isFreshAndUntouched(int i) const;
    bool isOutside(int id) const;
    void markFlagDisagreements();
    bool needsWrite(int i) const;
    void noteWritten(const std::vector<std::pair<int, std::string>>& done);
    int apply(std::vector<Entry> next, int focus);
    int travel(std::vector<Snapshot>& from, std::vector<Snapshot>& to);

    std::string dir;
    std::string readOnlyDir;
    std::vector<int> stranded; // ids of the files past a gap, in the order of their numbers
    std::vector<std::string> conflicting;
    std::vector<Entry> levels;
    std::map<int, OnDisk> disk; // by entry id
    std::set<int> vanished;     // ids whose files another program removed
    int filesOnDisk = 0;        // level1.txt to level<filesOnDisk>.txt
    std::set<int> confirmed;    // ids whose read-only files may be rewritten
    int nextId = 1;
    int freshLevel = 0; // the id of the empty level a new chain starts with
    std::vector<Snapshot> undoSteps;
    std::vector<Snapshot> redoSteps;
    bool inStroke = false;
    bool strokeChanged = false;
    // After a restore, until a save: the level files as they were when the
    // changes were kept, by number (all unknown for an old recovery file).
    bool restored = false;
    bool restoredBaseKnown = false;
    std::map<int, std::string> restoredBase;
};

#endif
