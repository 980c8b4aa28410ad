#pragma once

#include "Pellmar/index/Database.h"

// Counts of rebuildTallies (IndexTallies.h) made by reading rows in order instead of in SQL, where
// a GROUP BY would sort every row or evaluate an expression for each: one read each of large
// tables, with the sums kept here.

// Fills folder_files from the files in path order.
void countFolderFiles(Database& db);
// Fills item_sources, item_places, item_renderable, lone_items, lone_totals, place_totals,
// place_sets, kind_totals and preview_progress from one read of the files that name an item, with
// their items, in item and source order.
void countFromFiles(Database& db);
