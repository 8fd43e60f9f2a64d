// The level editor's window: what it shows of the chain and how the mouse and
// the keys change it. The chain itself is in chain.h; the program's entry in
// pellaro_edit.cpp.
#ifndef PELLARO_EDITOR_EDITOR_H
#define PELLARO_EDITOR_EDITOR_H

#include "chain.h"
#include "installation.h"
#include "levelcheck.h"
#include "playtest.h"
#include "setfile.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <sys/types.h>

#include <csignal>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

// The art the wall is drawn with: each sprite from the edited directory when
// it has one, as the launcher plays a pack, else from the installation.
struct Art
{
    SDL_Surface* bricks[brickKinds] = {};
    TTF_Font* font = nullptr;
    TTF_Font* gameFont = nullptr; // the game's texts, to measure titles by
    SDL_Surface* dot = nullptr;   // a point of a trap's loop
};

// What the slow checks found: the trap finder's findings, and the playtest's
// proof and figures when the level has anything to play.
struct SlowFindings
{
    std::vector<Finding> traps;
    bool played = false;
    LevelPlaytest playtest;
};

// The trap finder and the playtest take up to a second on a full level, so
// they run on a thread of their own while the author goes on editing: the
// level shown first, then, one by one, the others, for the pack's overview.
struct TrapCheck
{
    std::map<std::string, SlowFindings> done; // by the level's number and text
    std::string runningKey;                   // what the running job checks
    std::future<SlowFindings> job;
};

// The chain's chance for set.txt, which 128 model games measure in seconds:
// off the window's thread, so that a save never waits for it. A save writes
// the chance known for the chain it saves, or the one before and asks for it
// to be measured; set.txt gets it when it is known.
struct ChanceCheck
{
    std::map<std::string, std::string> done; // by the chain's key: the chance, as "63%"
    std::string runningKey;
    std::future<double> job;
    std::string pendingKey; // the saved chain whose chance set.txt still lacks
    std::vector<Wall> pendingWalls;
    // The model's measure; tests stand in for it.
    std::function<double(const std::vector<Wall>&)> measure;
};

// The editor's journal, as a text editor's swap file: what the author has
// not saved (the chain, set.txt's fields, a title or field being typed),
// written whole within a second of each change to a file of this editor's
// own, <place>/<directory's name>.<pid>-<unique>.journal, beside a .lock
// file that the editor holds locked while it runs. A journal whose lock is
// not held is a dead editor's, offered at the next start; one whose lock is
// held tells that another editor has the directory open.
struct Journal
{
    std::string directory; // the chain's directory it is for
    std::string stem;      // its path without .journal or .lock; empty before opening
    int lock = -1;         // the .lock file, locked
    std::string written;   // the text on disk, empty when there is no journal
    std::chrono::steady_clock::time_point writtenAt; // long ago at first
    bool pending = false;                            // a change waits for the next write
    std::string error;                               // why it could not be written, said once
};

// A question waiting for the author's answer.
enum class Question { none, deleteLevel, quit, rewrite, overwrite, restore, reinstall, generate };

// The fields of set.txt that the author types, in the order E asks for them.
enum class SetField { none, name, title, description };

struct Editor
{
    Chain chain;
    Installation installation;
    Art art;
    SDL_Surface* screen = nullptr;

    int current = 0;     // the level shown
    int pastTheGap = 0;  // the number of the file past a gap shown instead, read-only, or 0
    char selected = '1'; // the kind that the left button paints; '0' erases
    int painting = 0;    // the mouse button held on the wall, or 0
    int lastRow = -1;    // the cell the drag painted last
    int lastColumn = -1;
    int hoverRow = -1; // the cell under the mouse, or -1
    int hoverColumn = -1;

    bool editingTitle = false;
    std::string titleDraft;
    bool editingSaveAs = false; // typing the directory to save the pack in
    std::string saveAsDraft;
    std::size_t cursor = 0; // in the title or set field being typed

    Question question = Question::none;
    int questionLevel = -1; // the read-only level a rewrite question is about
    std::string message;    // the last thing the editor has to say
    bool messageIsError = false;

    int selectedFinding = -1; // in the list of the level shown, its cells marked on the wall
    std::set<std::string> openedGroups; // kinds of alike findings listed one by one
    int findingsScroll = 0;             // the first line of the findings shown
    int overviewScroll = 0;             // the first level in the pack's overview
    int overviewFollowed = -1;          // the level shown when the overview last scrolled to it
    // The fast checks' findings by what they depend on (the level's place,
    // text and follow-on flag, the widest score before it): found once after
    // a change, not again at every redraw. Kept while a const Editor is drawn.
    mutable std::map<std::string, std::vector<Finding>> findings;
    // By level: the text whose difficulty was seen last, and that difficulty;
    // and, for the text after a change, the difficulty before it.
    std::map<int, std::pair<std::string, double>> difficultySeen;
    std::map<int, std::pair<std::string, double>> difficultyBefore;

    // The pack's set.txt: read when the pack is opened, made on request (E),
    // written by a save with the chance the model measures for the chain.
    bool isSet = false;
    SetInfo set;
    std::string setWord;   // the set's difficulty in a word, from its chance when last saved
    std::string setOnDisk; // set.txt's text as read or last written
    bool setModified = false;
    SetField editingSet = SetField::none;
    SetInfo setDraft;
    bool draftIsGuess = false; // the field holds the editor's guess: typing replaces it

    std::string recoveryOffered;     // the journal or recovery file the restore question is about
    std::vector<std::string> offers; // those still to be offered after it
    Journal journal;
    std::set<int> changedOnDisk; // levels with unsaved changes whose files changed on disk
    std::string gapSeen;         // the level files last seen with a gap in their numbering

    bool quit = false;
    bool keepOnQuit = false;        // quit by a second close or Escape: keep the changes
    bool quitAfterSave = false;     // the quit question's S waits on the overwrite question
    bool playRequested = false;     // P was pressed: the entry plays, then returns
    int generateAsked = 0;          // G and 1 to 4: the entry draws a wall that hard, then returns
    std::uint64_t generateSeed = 0; // the walls drawn from it; 0: a fresh one each time
    bool watchRequested = false;    // W: it shows the solver's proof of the level instead
    bool installRequested = false;  // Ctrl+I: the entry installs, then returns
    bool installReplace = false;    // and replaces the installed set of its name
    std::string caption;            // the caption last set
    TrapCheck traps;
    ChanceCheck chance;
};

// The editor's window: the game's 640 x 480 wall and bat line at the game's
// pixel positions from the top left, with room to the right and below for the
// numbers, the pack and the findings.
const int editorWidth = 960;
const int editorHeight = 720;
// It can be resized, down to this: the wall, the palette, the title line and
// a column beside them for the pack and the findings.
const int editorMinimumWidth = 900;
const int editorMinimumHeight = 540;

// The size to open at: the usual one, or less on a smaller screen, where SDL
// tells the desktop's size, with room left for its panels and the title bar.
void openingSize(int& width, int& height);

// What Tab makes of a typed path: the directory names that it begins,
// completed as far as they agree, with a '/' when only one is left.
std::string completeDirectory(const std::string& typed);

// The directory that a typed Save as path names: from its last "//" on when
// it has one (an absolute path typed after the one offered), tidied.
std::string saveAsDirectory(const std::string& typed);

// Saves the pack whole in another directory, new or without levels, and goes
// on editing there; says how it went. False when nothing was saved.
bool saveAs(Editor& editor, const std::string& directory);

// Looks for level files that another program changed: a level without
// unsaved changes is read again by itself; one with them is marked, for R
// (or the save's question) to read it again. True when it changed anything.
bool noticeChangesOnDisk(Editor& editor);

// Takes the chance measured, when it is, writing it into set.txt when the
// chain it was measured for is the one saved there and set.txt is as the
// editor left it; starts the next measurement asked for. With wait, waits for
// the running one first (at the end). True when set.txt got a chance.
bool collectChance(Editor& editor, bool wait = false);

// Reads the pack's set.txt, when it has one.
void openSet(Editor& editor);

// Unsaved changes to the levels or to set.txt.
bool hasUnsavedChanges(const Editor& editor);

// Installs the saved pack as a set of the user's with pellaro-levels
// --install (--replace with replace), and says its verdict; returns its exit
// code, or -1 when it could not be run.
int installPack(Editor& editor, bool replace);

// Loads the sprites and the font.
bool loadArt(Art& art, const std::string& directory, const Installation& installation,
             std::string& error);
void releaseArt(Art& art);

// Applies one event from SDL's queue.
void handleEvent(Editor& editor, const SDL_Event& event);

// Draws the whole window and sets the caption; flips nothing.
void drawEditor(Editor& editor);

// "Pellaro level editor - <directory>", with " *" while changes are unsaved.
std::string captionOf(const Editor& editor);

// The findings of the checker for the level shown, on the text a save would
// write, without the trap finder's.
std::vector<Finding> findingsOf(const Editor& editor);

// The errors and warnings shown for the level shown, the slow checks' once
// known (known tells), three or more alike as one unless opened.
std::vector<Finding> shownFindings(Editor& editor, SlowFindings& slow, bool& known);

// The trap finder's findings and the playtest for the level shown: true with
// them when they are known, else false after starting the job, which sends an
// SDL_USEREVENT when it is done.
bool slowFindingsOf(Editor& editor, SlowFindings& found);

// The same for level i, when they are known; starts nothing.
bool slowFindingsFor(Editor& editor, int i, SlowFindings& found);

// The playtest in one line: whether the level is proven finishable, and how
// hard the model player finds it, in a figure with its noise and a word.
std::string describePlaytest(const LevelPlaytest& playtest);

// How a change moved the difficulty, and whether by less than the noise;
// empty when either is not a figure.
std::string describeDifficultyChange(double before, const Difficulty& now);

// The key of level i's slow findings: its number and its text.
std::string slowKey(const Editor& editor, int i);

// Where unsaved changes to a directory's chain are kept when the editor is
// stopped by a signal: $XDG_STATE_HOME/pellaro/ (by default
// ~/.local/state/pellaro/), in a file named after the directory's absolute
// path; empty when there is neither.
std::string recoveryPath(const std::string& directory);

// The places tried in turn, for when one cannot be written: that one, then
// .pellaro-edit.recovery beside the levels, then a file in $TMPDIR.
std::vector<std::string> recoveryPlaces(const std::string& directory);

// Writes the chain with its unsaved changes to the first place that takes
// it, whole or not at all, and names it in *where.
bool writeRecovery(const Chain& chain, std::string& error, std::string* where = nullptr);

// Keeps the unsaved changes for the next start, in the journal (else in the
// first of recoveryPlaces that takes them), and says where on standard error, after `why` ("stopped
// by signal 15"); says they are lost only when no place took them. False then.
bool keepForNextStart(Editor& editor, const std::string& why);

// When changes kept for the directory wait there (dead editors' journals,
// recovery files of older editors), asks whether to restore them, one by
// one. Also says when another editor has the directory open, and then opens
// it read-only.
void offerRecovery(Editor& editor);

// The journal's largest size read back.
constexpr std::size_t journalLimit = 64 << 20;

// The journal's text for what is unsaved now, empty when nothing is.
std::string journalText(const Editor& editor);

// Opens the editor's journal for its directory: takes a lock file of its own
// in the first of the places (recoveryPlaces' directories) that takes one.
bool openJournal(Editor& editor, std::string& error);

// Writes the journal when what is unsaved changed: at once, or with now
// false at most once a second (pending tells that a write waits); removes it
// when nothing is unsaved. False when it could not be written.
bool updateJournal(Editor& editor, bool now);

// Ends the journal: kept (written now) for the next start, or removed; the
// lock goes either way. Returns the journal's path when kept.
std::string closeJournal(Editor& editor, bool keep);

// The journals of dead editors of a directory, and the process numbers of
// the editors that have it open (live locks) but this one.
std::vector<std::string> deadJournals(const Editor& editor, std::vector<long>* live = nullptr);

// Restores a journal's or an older recovery file's text into the editor.
bool restoreJournal(Editor& editor, const std::string& text, std::string& error);

// The stop signal that came (SIGTERM, SIGHUP or SIGINT), or 0. SDL would
// turn these into a close of the window, which asks about unsaved changes;
// they end the editor instead, keeping the changes aside.
extern volatile std::sig_atomic_t stopSignal;

// Notes the stop signals in stopSignal, with SA_RESTART so that no wait is
// cut short; a program the editor waits for (runChild) is ended with it.
void catchEditorStopSignals();

// Runs a program (arguments[0] the path) in a process group of its own, its
// standard output and error on `output` unless that is -1, and waits for its
// end through any signal. A stop signal of the editor's ends the group, so a
// game or an install never outlives it. Returns the exit code, 128 plus the
// signal that ended it, or -1 with the reason in error.
int runChild(const std::vector<std::string>& arguments, int output, std::string& error);

// Writes the chain from the level shown on into a new directory under
// $TMPDIR, the levels before it empty so that the game reaches it at its own
// speed, and plays it with the launcher; returns the launcher's exit code, or
// -1 with the reason in error.
int playFromCurrent(Editor& editor, std::string& error, bool watch = false);

// P's play: says in the window that the game has it, plays, drops the input
// that came to the editor meanwhile, and says how the game ended.
void playRequested(Editor& editor);

// Puts a generated wall in place of the one shown, of the difficulty G asked
// for (1 gentle to 4 very hard, for a typical player), proven finishable and
// free of traps: a start for the author's own. One step, which Ctrl+Z takes
// back. Says how it went.
void generateRequested(Editor& editor);

#endif
