#pragma once

#include "Pellmar/index/Database.h"

// Counts of rebuildTallies (IndexTallies.h) made by reading rows in order instead of in SQL, where
// a GROUP BY would sort every row or evaluate an expression for each: one read each of large
// tables, with the sums kept here.

// Fills folder_files from the files in path order.
void countFolderFiles(Database& db);
// Fills lone_items, lone_totals, place_totals, place_sets and kind_totals from item_places and
// item_sources, read together in item order.
void countFromPlaces(Database& db);
