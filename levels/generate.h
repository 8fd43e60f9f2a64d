// The level generator: walls built from a designer's motifs, each kept only
// once the solver has proven it finishable, the checker has found nothing
// wrong with it, and the model player has measured it within its share of a
// rising band of difficulty.
#ifndef PELLARO_LEVELS_GENERATE_H
#define PELLARO_LEVELS_GENERATE_H

#include "playtest.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// File names and their contents.
using SetFilesText = std::map<std::string, std::string>;

struct GenerateRequest
{
    int levels = 10;
    PlayerModel model; // who the set is for
    std::string profile = "typical";
    std::uint64_t seed = 1;
    double from = 0.3; // the band of difficulty the set rises through
    double to = 3;
    int threads = 2;
    int triesPerLevel = 200; // walls tried for one level before giving up
    // How far under its share of the band a level may land (as a share of
    // the share's foot) while the set still rises; 1 for none.
    double room = 0.85;
    std::vector<Level> avoid; // walls the set must not repeat: the shipped ones
    // Told after each batch of walls tried: the level being made (from 1), the
    // walls tried in all and the walls kept so far.
    std::function<void(int level, int tried, int kept)> progress;
    // Looked at between batches: when it is set, the search gives up.
    const std::atomic<bool>* stop = nullptr;
};

struct GeneratedLevel
{
    Level level;
    std::string motif;
    Proof proof;
    Difficulty difficulty;
    int tried = 0; // walls tried for this level, this one included
};

struct GeneratedSet
{
    std::vector<GeneratedLevel> levels;
    bool complete = false; // every level asked for was made
    std::string why;       // when not: the level that could not be filled, and why
    int failedLevel = 0;   // that level's number
    double least = 0;      // the least difficulty it could take
    double nearest = -1;   // the difficulty measured nearest to its share, if any
    int tried = 0;
    bool chainCleared = false; // the solver's whole game through the set
    double chance = 0;         // the model's chance of finishing it with three lives
};

// Every wall of the sets in setsDir (numbered from 1), which a new set must
// not repeat.
std::vector<Level> shippedWalls(const std::string& setsDir);

// The share of the band that level `number` of `levels` must fall in: the
// band cut in equal steps on a logarithmic scale, so that each level is harder
// than the one before it.
void bandSlice(double from, double to, int levels, int number, double& low, double& high);

// Makes the set. The same request gives the same walls on every machine,
// whatever the number of threads.
GeneratedSet generateSet(const GenerateRequest& request);

// Each profile's chance of finishing the set with three lives, in the order
// of playerProfiles, measured on the given threads.
std::vector<double> profileChances(const GeneratedSet& set, int threads);

// The files of a generated set: its levels and a set.txt that names it,
// describes it, gives each profile's chance and says how it was made.
SetFilesText generatedSetFiles(const GeneratedSet& set, const GenerateRequest& request,
                               const std::string& name, const std::vector<double>& chances);

// Whether a directory holds a set that the generator made, which --force may
// replace: set.txt says so, and the directory holds nothing else but its
// levels, level1.txt on without a gap. Otherwise, why not in `why` (the file
// that is not the generator's), when it is given.
bool isGeneratedSet(const std::string& directory, std::string* why = nullptr);

// Whether the set can go to directory, as writeGeneratedSet would find it:
// looked at before the search, so that a wrong place is said at once.
bool canWriteGeneratedSet(const std::string& directory, bool replace, std::string& error);

// Writes the files into directory, which must not exist, be empty, or (with
// replace) be a generated set. Whole or not at all: the files are written
// beside it first, then put in its place.
bool writeGeneratedSet(const std::string& directory, const SetFilesText& files, bool replace,
                       std::string& error);

// One wall for level `number` of a chain of request.levels, within the
// difficulty low to high (at most request.to) for request.model, its shape unlike request.avoid:
// a start for an author's own wall. False, with why, when none was found
// within request.triesPerLevel walls or request.stop was set.
bool generateWall(const GenerateRequest& request, int number, double low, double high,
                  GeneratedLevel& made, std::string& why);

// The names of the motifs, for the tests and the documentation.
std::vector<std::string> motifNames();

// One wall of the named motif, as the generator would try it at the given size
// (0 smallest to 1 largest); empty title for an unknown motif.
Level makeMotifWall(const std::string& motif, std::uint64_t seed, double size);

#endif
