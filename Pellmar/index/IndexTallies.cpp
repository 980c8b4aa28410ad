#include "Pellmar/index/IndexTallies.h"

#include "Pellmar/index/IndexPhotoTallies.h"
#include "Pellmar/index/IndexTallyPasses.h"

#include <QStringList>

namespace {

// Every table is made again, so that a change of their layout needs no step of its own.
const QString tables = QStringLiteral(R"(
DROP TABLE IF EXISTS source_states;
DROP TABLE IF EXISTS item_sources;
DROP TABLE IF EXISTS lone_items;
DROP TABLE IF EXISTS lone_counts;
DROP TABLE IF EXISTS lone_totals;
DROP TABLE IF EXISTS kind_totals;
DROP TABLE IF EXISTS item_places;
DROP TABLE IF EXISTS place_totals;
DROP TABLE IF EXISTS place_sets;
DROP TABLE IF EXISTS weak_id_sources;
DROP TABLE IF EXISTS weak_id_counts;
DROP TABLE IF EXISTS item_renderable;
DROP TABLE IF EXISTS preview_progress;
DROP TABLE IF EXISTS folder_files;
CREATE TABLE source_states (source_id TEXT NOT NULL, state INTEGER NOT NULL, files INTEGER NOT NULL,
  PRIMARY KEY (source_id, state)) WITHOUT ROWID;
CREATE TABLE item_sources (item_id TEXT NOT NULL, source_id TEXT NOT NULL, files INTEGER NOT NULL,
  PRIMARY KEY (item_id, source_id)) WITHOUT ROWID;
CREATE TABLE lone_items (item_id TEXT NOT NULL PRIMARY KEY, source_id TEXT NOT NULL, kind INTEGER NOT NULL,
  captured_at REAL, size INTEGER NOT NULL, not_local INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE lone_totals (source_id TEXT NOT NULL, kind INTEGER NOT NULL, items INTEGER NOT NULL, size INTEGER NOT NULL,
  not_local INTEGER NOT NULL, PRIMARY KEY (source_id, kind)) WITHOUT ROWID;
CREATE TABLE kind_totals (kind INTEGER NOT NULL PRIMARY KEY, items INTEGER NOT NULL, size INTEGER NOT NULL,
  not_local INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE item_places (item_id TEXT NOT NULL, source_id TEXT NOT NULL, files INTEGER NOT NULL, size INTEGER NOT NULL,
  not_local INTEGER NOT NULL, kind INTEGER NOT NULL, captured_at REAL, PRIMARY KEY (item_id, source_id)) WITHOUT ROWID;
CREATE TABLE place_totals (source_id TEXT NOT NULL, kind INTEGER NOT NULL, items INTEGER NOT NULL, size INTEGER NOT NULL,
  not_local INTEGER NOT NULL, PRIMARY KEY (source_id, kind)) WITHOUT ROWID;
CREATE TABLE place_sets (sources TEXT NOT NULL, kind INTEGER NOT NULL, items INTEGER NOT NULL,
  PRIMARY KEY (sources, kind)) WITHOUT ROWID;
CREATE TABLE weak_id_sources (weak_id TEXT NOT NULL, source_id TEXT NOT NULL, items INTEGER NOT NULL,
  PRIMARY KEY (weak_id, source_id)) WITHOUT ROWID;
CREATE TABLE weak_id_counts (weak_id TEXT NOT NULL PRIMARY KEY, sources INTEGER NOT NULL, lone INTEGER NOT NULL)
  WITHOUT ROWID;
CREATE TABLE item_renderable (item_id TEXT NOT NULL PRIMARY KEY, files INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE preview_progress (id INTEGER PRIMARY KEY CHECK (id = 0), total INTEGER NOT NULL, done INTEGER NOT NULL);
CREATE TABLE folder_files (source_id TEXT NOT NULL, folder TEXT NOT NULL, files INTEGER NOT NULL,
  PRIMARY KEY (source_id, folder)) WITHOUT ROWID;
)");


// The files per source and state, read from the index of files by source and state alone; the
// counts by item come from countFromFiles.
const QString stateCounts = QStringLiteral(
    "INSERT INTO source_states (source_id, state, files) SELECT source_id, state, COUNT(*) FROM files GROUP BY source_id, state");

// The counts that need the item copies and the lone items.
const QString weakIDCounts = QStringLiteral(R"(
INSERT INTO weak_id_sources (weak_id, source_id, items) SELECT i.weak_id, s.source_id, COUNT(*) FROM item_sources s
  JOIN items i ON i.id = s.item_id WHERE i.weak_id IN (SELECT weak_id FROM items WHERE weak_id != '' GROUP BY weak_id
  HAVING COUNT(*) > 1) GROUP BY i.weak_id, s.source_id;
INSERT INTO weak_id_counts (weak_id, sources, lone) SELECT w.weak_id, COUNT(*), (SELECT COUNT(*) FROM items AS i
  JOIN lone_items AS l ON l.item_id = i.id WHERE i.weak_id = w.weak_id) FROM weak_id_sources AS w GROUP BY w.weak_id;
)");

// Records the candidate lone items (columns item_id and source_id) with their item's kind and
// capture date (-1 and NULL while the item row is missing) and what all files naming the item add up to.
QString insertLoneItem(const QString& candidates)
{
    return QStringLiteral("INSERT INTO lone_items (item_id, source_id, kind, captured_at, size, not_local) SELECT c.item_id, "
                          "c.source_id, COALESCE(i.kind, -1), i.captured_at, (SELECT COALESCE(SUM(size), 0) FROM files WHERE "
                          "item_id = c.item_id), (SELECT COALESCE(SUM(local = 0), 0) FROM files WHERE item_id = c.item_id) "
                          "FROM (%1) AS c LEFT JOIN items AS i ON i.id = c.item_id")
        .arg(candidates);
}

// The same for one lone item, from VALUES.
QString insertLoneItemOf(const QString& itemID, const QString& sourceID)
{
    return QStringLiteral("INSERT INTO lone_items (item_id, source_id, kind, captured_at, size, not_local) VALUES (%1, %2, "
                          "COALESCE((SELECT kind FROM items WHERE id = %1), -1), (SELECT captured_at FROM items WHERE id = %1), "
                          "(SELECT COALESCE(SUM(size), 0) FROM files WHERE item_id = %1), (SELECT COALESCE(SUM(local = 0), 0) "
                          "FROM files WHERE item_id = %1))")
        .arg(itemID, sourceID);
}

// Adds up again the files of the item `itemID` when it is a lone item, after one of its files changed.
QString resizeLoneItem(const QString& itemID)
{
    return QStringLiteral("UPDATE lone_items SET size = (SELECT COALESCE(SUM(size), 0) FROM files WHERE item_id = "
                          "lone_items.item_id), not_local = (SELECT COALESCE(SUM(local = 0), 0) FROM files WHERE item_id = "
                          "lone_items.item_id) WHERE item_id = %1")
        .arg(itemID);
}

// The set of sources that hold a file of an item, as place_sets keys it: the source ids that
// `sources` selects, in order, joined by "|" (NULL for none).
QString sourcesOfItem(const QString& sources)
{
    return QStringLiteral("(SELECT group_concat(source_id, '|') FROM (%1 ORDER BY 1))").arg(sources);
}

// Counts the weak id that the expression `weakID` gives afresh: its rows go, and come back only while
// more than one item holds it. A weak id of a single item can never mark a lone item as twinned (its
// item is either lone, on one source, or on several sources and not lone), so such weak ids, nearly
// all of them, keep no rows, and adding an item whose weak id no other item holds writes none.
QString retallyWeakID(const QString& weakID)
{
    return QStringLiteral("DELETE FROM weak_id_sources WHERE weak_id = %1; INSERT INTO weak_id_sources (weak_id, source_id, "
                          "items) SELECT %1, s.source_id, COUNT(*) FROM items AS i JOIN item_sources AS s ON s.item_id = i.id "
                          "WHERE i.weak_id = %1 AND %1 != '' AND (SELECT COUNT(*) FROM items WHERE weak_id = %1) > 1 GROUP BY "
                          "s.source_id; UPDATE weak_id_counts SET lone = (SELECT COUNT(*) FROM items AS i JOIN lone_items AS l "
                          "ON l.item_id = i.id WHERE i.weak_id = %1) WHERE weak_id = %1")
        .arg(weakID);
}

// Counts the file row `new` in its item's places on its source, from VALUES.
const QString joinItemPlace = QStringLiteral(
    "INSERT INTO item_places (item_id, source_id, files, size, not_local, kind, captured_at) VALUES (new.item_id, "
    "new.source_id, 1, new.size, new.local = 0, COALESCE((SELECT kind FROM items WHERE id = new.item_id), -1), (SELECT "
    "captured_at FROM items WHERE id = new.item_id)) ON CONFLICT (item_id, source_id) DO UPDATE SET files = files + 1, "
    "size = size + excluded.size, not_local = not_local + excluded.not_local");

// Rows whose count falls to zero are deleted, so each table holds exactly what a fresh count gives.
// A weak id held by more than one item counts for the sources of its items' copies, and for the
// lone items among them; its row is made by its first source before any lone item counts on it,
// and goes with its last source after its lone items are taken off. The totals of a kind count its
// items and add up the files that name one of them; a file naming no item row adds nothing. An
// item's places are the sources of all files naming it, reset ones included, with what those add up to.
// A new item that no row names yet (the quick-index worker inserts its item before it links the file)
// has nothing to carry its kind and date to, and one whose weak id no other item holds changes no
// weak id's rows: the triggers that would look for them do not run. Likewise an item's first place
// is its set of sources alone, without listing and sorting the places of the item.
// SQLite makes and drops a temporary table each time a trigger's statement inserts into a table with
// triggers of its own from a SELECT, or tests a value against a list of three or more: so a row
// joining such a count is inserted from VALUES, by a trigger of its own whose WHEN holds the
// condition, kinds are compared one by one, and each lone item is resized by a statement of its own
// that names it with "=" (IN makes such a table even for one value). A file inserted without an
// item, as a scan inserts each new file, runs only the counts of its source's states and folders.
// The triggers of one event run newest first: each of those is made before the trigger whose
// statements ran before its insert.
const QString triggers = QStringLiteral(R"(
CREATE INDEX IF NOT EXISTS lone_items_captured ON lone_items(source_id, kind, captured_at);
CREATE INDEX IF NOT EXISTS item_places_captured ON item_places(source_id, kind, captured_at);
CREATE INDEX IF NOT EXISTS weak_id_counts_twinned ON weak_id_counts(weak_id) WHERE sources > 1 AND lone > 0;

CREATE TRIGGER tally_file_insert_place AFTER INSERT ON files WHEN new.item_id IS NOT NULL BEGIN
  %13;
END;
CREATE TRIGGER tally_file_insert_item AFTER INSERT ON files WHEN new.item_id IS NOT NULL BEGIN
  %5;
  UPDATE kind_totals SET size = size + new.size, not_local = not_local + (new.local = 0)
    WHERE kind = (SELECT kind FROM items WHERE id = new.item_id);
END;
CREATE TRIGGER tally_file_insert_renderable AFTER INSERT ON files
WHEN new.item_id IS NOT NULL AND (new.local = 1 OR new.asset_id != '') BEGIN
  INSERT INTO item_renderable (item_id, files) VALUES (new.item_id, 1) ON CONFLICT (item_id) DO UPDATE SET files = files + 1;
END;
CREATE TRIGGER tally_file_insert_copy AFTER INSERT ON files WHEN new.item_id IS NOT NULL AND new.quick_hash IS NOT NULL BEGIN
  INSERT INTO item_sources (item_id, source_id, files) VALUES (new.item_id, new.source_id, 1)
    ON CONFLICT (item_id, source_id) DO UPDATE SET files = files + 1;
END;
CREATE TRIGGER tally_file_insert AFTER INSERT ON files BEGIN
  INSERT INTO source_states (source_id, state, files) VALUES (new.source_id, new.state, 1)
    ON CONFLICT (source_id, state) DO UPDATE SET files = files + 1;
  INSERT INTO folder_files (source_id, folder, files) VALUES (new.source_id, %1, 1)
    ON CONFLICT (source_id, folder) DO UPDATE SET files = files + 1;
END;
CREATE TRIGGER tally_file_delete AFTER DELETE ON files BEGIN
  UPDATE source_states SET files = files - 1 WHERE source_id = old.source_id AND state = old.state;
  DELETE FROM source_states WHERE source_id = old.source_id AND state = old.state AND files < 1;
  UPDATE item_sources SET files = files - 1
    WHERE old.quick_hash IS NOT NULL AND item_id = old.item_id AND source_id = old.source_id;
  DELETE FROM item_sources WHERE item_id = old.item_id AND source_id = old.source_id AND files < 1;
  UPDATE item_renderable SET files = files - 1 WHERE (old.local = 1 OR old.asset_id != '') AND item_id = old.item_id;
  DELETE FROM item_renderable WHERE item_id = old.item_id AND files < 1;
  UPDATE folder_files SET files = files - 1 WHERE source_id = old.source_id AND folder = %2;
  DELETE FROM folder_files WHERE source_id = old.source_id AND folder = %2 AND files < 1;
  %6;
  UPDATE kind_totals SET size = size - old.size, not_local = not_local - (old.local = 0)
    WHERE kind = (SELECT kind FROM items WHERE id = old.item_id);
  UPDATE item_places SET files = files - 1, size = size - old.size, not_local = not_local - (old.local = 0)
    WHERE item_id = old.item_id AND source_id = old.source_id;
  DELETE FROM item_places WHERE item_id = old.item_id AND source_id = old.source_id AND files < 1;
END;
CREATE TRIGGER tally_file_lone_size AFTER UPDATE OF item_id, size, local ON files
WHEN old.item_id IS NOT new.item_id OR old.size != new.size OR old.local != new.local BEGIN
  %6;
  %5;
  UPDATE kind_totals SET size = size - old.size, not_local = not_local - (old.local = 0)
    WHERE kind = (SELECT kind FROM items WHERE id = old.item_id);
  UPDATE kind_totals SET size = size + new.size, not_local = not_local + (new.local = 0)
    WHERE kind = (SELECT kind FROM items WHERE id = new.item_id);
END;
CREATE TRIGGER tally_file_place_join AFTER UPDATE OF item_id, source_id, size, local ON files
WHEN (old.item_id IS NOT new.item_id OR old.source_id IS NOT new.source_id OR old.size != new.size OR old.local != new.local)
  AND new.item_id IS NOT NULL BEGIN
  %13;
END;
CREATE TRIGGER tally_file_place AFTER UPDATE OF item_id, source_id, size, local ON files
WHEN (old.item_id IS NOT new.item_id OR old.source_id IS NOT new.source_id OR old.size != new.size OR old.local != new.local)
  AND old.item_id IS NOT NULL BEGIN
  UPDATE item_places SET files = files - 1, size = size - old.size, not_local = not_local - (old.local = 0)
    WHERE item_id = old.item_id AND source_id = old.source_id;
  DELETE FROM item_places WHERE item_id = old.item_id AND source_id = old.source_id AND files < 1;
END;
CREATE TRIGGER tally_file_folder AFTER UPDATE OF source_id, rel_path ON files
WHEN old.source_id IS NOT new.source_id OR %2 IS NOT %1 BEGIN
  UPDATE folder_files SET files = files - 1 WHERE source_id = old.source_id AND folder = %2;
  DELETE FROM folder_files WHERE source_id = old.source_id AND folder = %2 AND files < 1;
  INSERT INTO folder_files (source_id, folder, files) VALUES (new.source_id, %1, 1)
    ON CONFLICT (source_id, folder) DO UPDATE SET files = files + 1;
END;
CREATE TRIGGER tally_file_state AFTER UPDATE OF source_id, state ON files
WHEN old.source_id IS NOT new.source_id OR old.state IS NOT new.state BEGIN
  UPDATE source_states SET files = files - 1 WHERE source_id = old.source_id AND state = old.state;
  DELETE FROM source_states WHERE source_id = old.source_id AND state = old.state AND files < 1;
  INSERT INTO source_states (source_id, state, files) VALUES (new.source_id, new.state, 1)
    ON CONFLICT (source_id, state) DO UPDATE SET files = files + 1;
END;
CREATE TRIGGER tally_file_copy_join AFTER UPDATE OF source_id, item_id, quick_hash ON files
WHEN (old.source_id IS NOT new.source_id OR old.item_id IS NOT new.item_id OR (old.quick_hash IS NULL) != (new.quick_hash IS NULL))
  AND new.item_id IS NOT NULL AND new.quick_hash IS NOT NULL BEGIN
  INSERT INTO item_sources (item_id, source_id, files) VALUES (new.item_id, new.source_id, 1)
    ON CONFLICT (item_id, source_id) DO UPDATE SET files = files + 1;
END;
CREATE TRIGGER tally_file_copy AFTER UPDATE OF source_id, item_id, quick_hash ON files
WHEN (old.source_id IS NOT new.source_id OR old.item_id IS NOT new.item_id OR (old.quick_hash IS NULL) != (new.quick_hash IS NULL))
  AND old.item_id IS NOT NULL AND old.quick_hash IS NOT NULL BEGIN
  UPDATE item_sources SET files = files - 1 WHERE item_id = old.item_id AND source_id = old.source_id;
  DELETE FROM item_sources WHERE item_id = old.item_id AND source_id = old.source_id AND files < 1;
END;
CREATE TRIGGER tally_file_renderable_join AFTER UPDATE OF item_id, local, asset_id ON files
WHEN (old.item_id IS NOT new.item_id OR (old.local = 1 OR old.asset_id != '') != (new.local = 1 OR new.asset_id != ''))
  AND new.item_id IS NOT NULL AND (new.local = 1 OR new.asset_id != '') BEGIN
  INSERT INTO item_renderable (item_id, files) VALUES (new.item_id, 1) ON CONFLICT (item_id) DO UPDATE SET files = files + 1;
END;
CREATE TRIGGER tally_file_renderable AFTER UPDATE OF item_id, local, asset_id ON files
WHEN (old.item_id IS NOT new.item_id OR (old.local = 1 OR old.asset_id != '') != (new.local = 1 OR new.asset_id != ''))
  AND old.item_id IS NOT NULL AND (old.local = 1 OR old.asset_id != '') BEGIN
  UPDATE item_renderable SET files = files - 1 WHERE item_id = old.item_id;
  DELETE FROM item_renderable WHERE item_id = old.item_id AND files < 1;
END;

CREATE TRIGGER tally_copy_insert_lone AFTER INSERT ON item_sources
WHEN NOT EXISTS (SELECT 1 FROM item_sources WHERE item_id = new.item_id AND source_id != new.source_id) BEGIN
  %3;
END;
CREATE TRIGGER tally_copy_insert AFTER INSERT ON item_sources BEGIN
  DELETE FROM lone_items WHERE item_id = new.item_id;
END;
CREATE TRIGGER tally_copy_insert_twin AFTER INSERT ON item_sources WHEN EXISTS (SELECT 1 FROM items WHERE id = new.item_id
  AND weak_id != '' AND EXISTS (SELECT 1 FROM items AS twin WHERE twin.weak_id = items.weak_id AND twin.id != items.id)) BEGIN
  INSERT INTO weak_id_sources (weak_id, source_id, items) VALUES ((SELECT weak_id FROM items WHERE id = new.item_id), new.source_id, 1)
    ON CONFLICT (weak_id, source_id) DO UPDATE SET items = items + 1;
END;
CREATE TRIGGER tally_copy_delete AFTER DELETE ON item_sources BEGIN
  DELETE FROM lone_items WHERE item_id = old.item_id;
  %4;
  UPDATE weak_id_sources SET items = items - 1
    WHERE source_id = old.source_id AND weak_id = (SELECT weak_id FROM items WHERE id = old.item_id);
  DELETE FROM weak_id_sources
    WHERE source_id = old.source_id AND weak_id = (SELECT weak_id FROM items WHERE id = old.item_id) AND items < 1;
END;
CREATE TRIGGER tally_lone_insert AFTER INSERT ON lone_items BEGIN
  INSERT INTO lone_totals (source_id, kind, items, size, not_local) VALUES (new.source_id, new.kind, 1, new.size, new.not_local)
    ON CONFLICT (source_id, kind) DO UPDATE SET items = items + 1, size = size + excluded.size,
    not_local = not_local + excluded.not_local;
  UPDATE weak_id_counts SET lone = lone + 1 WHERE weak_id = (SELECT weak_id FROM items WHERE id = new.item_id);
END;
CREATE TRIGGER tally_lone_delete AFTER DELETE ON lone_items BEGIN
  UPDATE lone_totals SET items = items - 1, size = size - old.size, not_local = not_local - old.not_local
    WHERE source_id = old.source_id AND kind = old.kind;
  DELETE FROM lone_totals WHERE source_id = old.source_id AND kind = old.kind AND items < 1;
  UPDATE weak_id_counts SET lone = lone - 1 WHERE weak_id = (SELECT weak_id FROM items WHERE id = old.item_id);
END;
CREATE TRIGGER tally_lone_update AFTER UPDATE OF kind, size, not_local ON lone_items
WHEN old.kind != new.kind OR old.size != new.size OR old.not_local != new.not_local BEGIN
  UPDATE lone_totals SET items = items - 1, size = size - old.size, not_local = not_local - old.not_local
    WHERE source_id = old.source_id AND kind = old.kind;
  DELETE FROM lone_totals WHERE source_id = old.source_id AND kind = old.kind AND items < 1;
  INSERT INTO lone_totals (source_id, kind, items, size, not_local) VALUES (new.source_id, new.kind, 1, new.size, new.not_local)
    ON CONFLICT (source_id, kind) DO UPDATE SET items = items + 1, size = size + excluded.size,
    not_local = not_local + excluded.not_local;
END;
CREATE TRIGGER tally_place_insert AFTER INSERT ON item_places BEGIN
  INSERT INTO place_totals (source_id, kind, items, size, not_local) VALUES (new.source_id, new.kind, 1, new.size, new.not_local)
    ON CONFLICT (source_id, kind) DO UPDATE SET items = items + 1, size = size + excluded.size,
    not_local = not_local + excluded.not_local;
  UPDATE place_sets SET items = items - 1 WHERE sources = CASE WHEN EXISTS (SELECT 1 FROM item_places
    WHERE item_id = new.item_id AND source_id != new.source_id) THEN %7 END AND kind = new.kind;
  DELETE FROM place_sets WHERE sources = CASE WHEN EXISTS (SELECT 1 FROM item_places
    WHERE item_id = new.item_id AND source_id != new.source_id) THEN %7 END AND kind = new.kind AND items < 1;
  INSERT INTO place_sets (sources, kind, items) SELECT CASE WHEN EXISTS (SELECT 1 FROM item_places
    WHERE item_id = new.item_id AND source_id != new.source_id) THEN %8 ELSE new.source_id END, new.kind, 1 WHERE 1
    ON CONFLICT (sources, kind) DO UPDATE SET items = items + 1;
END;
CREATE TRIGGER tally_place_delete AFTER DELETE ON item_places BEGIN
  UPDATE place_totals SET items = items - 1, size = size - old.size, not_local = not_local - old.not_local
    WHERE source_id = old.source_id AND kind = old.kind;
  DELETE FROM place_totals WHERE source_id = old.source_id AND kind = old.kind AND items < 1;
  UPDATE place_sets SET items = items - 1 WHERE sources = %9 AND kind = old.kind;
  DELETE FROM place_sets WHERE sources = %9 AND kind = old.kind AND items < 1;
  INSERT INTO place_sets (sources, kind, items) SELECT sources, old.kind, 1 FROM (SELECT %10 AS sources) WHERE sources IS NOT NULL
    ON CONFLICT (sources, kind) DO UPDATE SET items = items + 1;
END;
CREATE TRIGGER tally_place_set_kind AFTER UPDATE OF kind ON item_places WHEN old.kind != new.kind
  AND new.source_id = (SELECT MIN(source_id) FROM item_places WHERE item_id = new.item_id) BEGIN
  UPDATE place_sets SET items = items - 1 WHERE sources = %8 AND kind = old.kind;
  DELETE FROM place_sets WHERE sources = %8 AND kind = old.kind AND items < 1;
  INSERT INTO place_sets (sources, kind, items) SELECT %8, new.kind, 1 WHERE 1
    ON CONFLICT (sources, kind) DO UPDATE SET items = items + 1;
END;
CREATE TRIGGER tally_place_update AFTER UPDATE OF kind, size, not_local ON item_places
WHEN old.kind != new.kind OR old.size != new.size OR old.not_local != new.not_local BEGIN
  UPDATE place_totals SET items = items - 1, size = size - old.size, not_local = not_local - old.not_local
    WHERE source_id = old.source_id AND kind = old.kind;
  DELETE FROM place_totals WHERE source_id = old.source_id AND kind = old.kind AND items < 1;
  INSERT INTO place_totals (source_id, kind, items, size, not_local) VALUES (new.source_id, new.kind, 1, new.size, new.not_local)
    ON CONFLICT (source_id, kind) DO UPDATE SET items = items + 1, size = size + excluded.size,
    not_local = not_local + excluded.not_local;
END;
CREATE TRIGGER tally_weak_source_insert AFTER INSERT ON weak_id_sources BEGIN
  INSERT INTO weak_id_counts (weak_id, sources, lone) VALUES (new.weak_id, 1, 0)
    ON CONFLICT (weak_id) DO UPDATE SET sources = sources + 1;
END;
CREATE TRIGGER tally_weak_source_delete AFTER DELETE ON weak_id_sources BEGIN
  UPDATE weak_id_counts SET sources = sources - 1 WHERE weak_id = old.weak_id;
  DELETE FROM weak_id_counts WHERE weak_id = old.weak_id AND sources < 1;
END;

CREATE TRIGGER tally_item_insert AFTER INSERT ON items BEGIN
  INSERT INTO kind_totals (kind, items, size, not_local)
    SELECT new.kind, 1, COALESCE(SUM(size), 0), COALESCE(SUM(local = 0), 0) FROM files WHERE item_id = new.id
    ON CONFLICT (kind) DO UPDATE SET items = items + 1, size = size + excluded.size, not_local = not_local + excluded.not_local;
  UPDATE preview_progress SET total = total + 1, done = done + (new.proxy_ext != '' OR new.full_error IS NOT NULL)
    WHERE (new.kind = 0 OR new.kind = 1 OR new.kind = 3) AND EXISTS (SELECT 1 FROM item_renderable WHERE item_id = new.id);
END;
CREATE TRIGGER tally_item_insert_named AFTER INSERT ON items
WHEN EXISTS (SELECT 1 FROM files WHERE item_id = new.id) OR EXISTS (SELECT 1 FROM photo_asset_items WHERE item_id = new.id) BEGIN
  UPDATE lone_items SET kind = new.kind, captured_at = new.captured_at WHERE item_id = new.id;
  UPDATE item_places SET kind = new.kind, captured_at = new.captured_at WHERE item_id = new.id;
  UPDATE photo_asset_items SET kind = new.kind, captured_at = new.captured_at WHERE item_id = new.id;
  UPDATE files SET item_kind = new.kind, item_captured_at = new.captured_at WHERE item_id = new.id;
END;
CREATE TRIGGER tally_item_insert_twin AFTER INSERT ON items
WHEN new.weak_id != '' AND EXISTS (SELECT 1 FROM items WHERE weak_id = new.weak_id AND id != new.id) BEGIN
  %11;
END;
CREATE TRIGGER tally_item_delete AFTER DELETE ON items BEGIN
  UPDATE kind_totals SET items = items - 1, size = size - (SELECT COALESCE(SUM(size), 0) FROM files WHERE item_id = old.id),
    not_local = not_local - (SELECT COALESCE(SUM(local = 0), 0) FROM files WHERE item_id = old.id) WHERE kind = old.kind;
  DELETE FROM kind_totals WHERE kind = old.kind AND items < 1;
  UPDATE lone_items SET kind = -1, captured_at = NULL WHERE item_id = old.id;
  UPDATE item_places SET kind = -1, captured_at = NULL WHERE item_id = old.id;
  UPDATE photo_asset_items SET kind = -1, captured_at = NULL WHERE item_id = old.id;
  UPDATE files SET item_kind = NULL, item_captured_at = NULL WHERE item_id = old.id;
  %12;
  UPDATE preview_progress SET total = total - 1, done = done - (old.proxy_ext != '' OR old.full_error IS NOT NULL)
    WHERE (old.kind = 0 OR old.kind = 1 OR old.kind = 3) AND EXISTS (SELECT 1 FROM item_renderable WHERE item_id = old.id);
END;
CREATE TRIGGER tally_item_kind AFTER UPDATE OF kind ON items WHEN old.kind != new.kind BEGIN
  UPDATE kind_totals SET items = items - 1, size = size - (SELECT COALESCE(SUM(size), 0) FROM files WHERE item_id = old.id),
    not_local = not_local - (SELECT COALESCE(SUM(local = 0), 0) FROM files WHERE item_id = old.id) WHERE kind = old.kind;
  DELETE FROM kind_totals WHERE kind = old.kind AND items < 1;
  INSERT INTO kind_totals (kind, items, size, not_local)
    SELECT new.kind, 1, COALESCE(SUM(size), 0), COALESCE(SUM(local = 0), 0) FROM files WHERE item_id = new.id
    ON CONFLICT (kind) DO UPDATE SET items = items + 1, size = size + excluded.size, not_local = not_local + excluded.not_local;
END;
CREATE TRIGGER tally_item_lone AFTER UPDATE OF kind, captured_at ON items
WHEN old.kind IS NOT new.kind OR old.captured_at IS NOT new.captured_at BEGIN
  UPDATE lone_items SET kind = new.kind, captured_at = new.captured_at WHERE item_id = new.id;
  UPDATE item_places SET kind = new.kind, captured_at = new.captured_at WHERE item_id = new.id;
  UPDATE photo_asset_items SET kind = new.kind, captured_at = new.captured_at WHERE item_id = new.id;
  UPDATE files SET item_kind = new.kind, item_captured_at = new.captured_at WHERE item_id = new.id;
END;
CREATE TRIGGER tally_item_weak AFTER UPDATE OF weak_id ON items WHEN old.weak_id IS NOT new.weak_id BEGIN
  %12;
  %11;
END;
CREATE TRIGGER tally_item_preview AFTER UPDATE OF kind, proxy_ext, full_error ON items BEGIN
  UPDATE preview_progress SET
    total = total - (old.kind = 0 OR old.kind = 1 OR old.kind = 3) + (new.kind = 0 OR new.kind = 1 OR new.kind = 3),
    done = done - ((old.kind = 0 OR old.kind = 1 OR old.kind = 3) AND (old.proxy_ext != '' OR old.full_error IS NOT NULL))
      + ((new.kind = 0 OR new.kind = 1 OR new.kind = 3) AND (new.proxy_ext != '' OR new.full_error IS NOT NULL))
    WHERE EXISTS (SELECT 1 FROM item_renderable WHERE item_id = new.id);
END;
CREATE TRIGGER tally_renderable_insert AFTER INSERT ON item_renderable BEGIN
  UPDATE preview_progress SET total = total + 1,
    done = done + (SELECT proxy_ext != '' OR full_error IS NOT NULL FROM items WHERE id = new.item_id)
    WHERE EXISTS (SELECT 1 FROM items WHERE id = new.item_id AND (kind = 0 OR kind = 1 OR kind = 3));
END;
CREATE TRIGGER tally_renderable_delete AFTER DELETE ON item_renderable BEGIN
  UPDATE preview_progress SET total = total - 1,
    done = done - (SELECT proxy_ext != '' OR full_error IS NOT NULL FROM items WHERE id = old.item_id)
    WHERE EXISTS (SELECT 1 FROM items WHERE id = old.item_id AND (kind = 0 OR kind = 1 OR kind = 3));
END;
)")
                             .arg(folderOfPath(QStringLiteral("new.rel_path")), folderOfPath(QStringLiteral("old.rel_path")),
                                  insertLoneItemOf(QStringLiteral("new.item_id"), QStringLiteral("new.source_id")),
                                  insertLoneItem(QStringLiteral("SELECT item_id, MIN(source_id) AS source_id FROM item_sources "
                                                                "WHERE item_id = old.item_id GROUP BY item_id HAVING COUNT(*) = 1")),
                                  resizeLoneItem(QStringLiteral("new.item_id")), resizeLoneItem(QStringLiteral("old.item_id")))
                             .arg(sourcesOfItem(QStringLiteral("SELECT source_id FROM item_places WHERE item_id = new.item_id AND "
                                                               "source_id != new.source_id")),
                                  sourcesOfItem(QStringLiteral("SELECT source_id FROM item_places WHERE item_id = new.item_id")),
                                  sourcesOfItem(QStringLiteral("SELECT source_id FROM item_places WHERE item_id = old.item_id "
                                                               "UNION SELECT old.source_id")),
                                  sourcesOfItem(QStringLiteral("SELECT source_id FROM item_places WHERE item_id = old.item_id")))
                             .arg(retallyWeakID(QStringLiteral("new.weak_id")), retallyWeakID(QStringLiteral("old.weak_id")), joinItemPlace);

// Each file also keeps what its item holds, so that a folder's summary reads the files below it in
// path order without looking up one item per file: the item's kind and capture date (NULL while
// the file names no item row), how many copies the item has (its hashed files, on every source),
// and whether the file is one of them. The item triggers above carry a new kind or date of an item
// to its files; the triggers below follow a file's item and hash, and each item's count of copies.
QString refreshFileItemColumns(const QString& where)
{
    // The item's row is looked up once for both of its columns.
    return QStringLiteral("UPDATE files SET (item_kind, item_captured_at) = (SELECT kind, captured_at FROM items WHERE id = "
                          "files.item_id), item_copies = (SELECT COALESCE(SUM(files), 0) FROM item_sources WHERE item_id = "
                          "files.item_id), is_copy = (item_id IS NOT NULL AND quick_hash IS NOT NULL) WHERE %1")
        .arg(where);
}

// The triggers write a file row only where one of these columns is wrong: the statement that links a
// file to its item writes them itself, and every row rewritten for nothing would move its entries
// in the indexes that hold the columns.
const QString fileItemColumnsDiffer = QStringLiteral(
    "(item_kind, item_captured_at, item_copies, is_copy) IS NOT ((SELECT kind FROM items WHERE id = files.item_id), "
    "(SELECT captured_at FROM items WHERE id = files.item_id), (SELECT COALESCE(SUM(files), 0) FROM item_sources WHERE "
    "item_id = files.item_id), (item_id IS NOT NULL AND quick_hash IS NOT NULL))");

QString recountCopies(const QString& itemID)
{
    return QStringLiteral("UPDATE files SET item_copies = (SELECT COALESCE(SUM(files), 0) FROM item_sources WHERE item_id = "
                          "%1) WHERE item_id = %1 AND item_copies != (SELECT COALESCE(SUM(files), 0) FROM item_sources "
                          "WHERE item_id = %1)")
        .arg(itemID);
}

// These triggers are made before the others, so that of the triggers of one event they run last (the
// newest run first): a file's item columns are refreshed once its item's copies are counted.
const QString fileItemColumns = QStringLiteral(R"(
CREATE TRIGGER tally_file_item_insert AFTER INSERT ON files WHEN new.item_id IS NOT NULL BEGIN
  %1;
END;
CREATE TRIGGER tally_file_item AFTER UPDATE OF item_id, quick_hash ON files
WHEN old.item_id IS NOT new.item_id OR (old.quick_hash IS NULL) != (new.quick_hash IS NULL) BEGIN
  %1;
END;
CREATE TRIGGER tally_copies_insert AFTER INSERT ON item_sources BEGIN
  %2;
END;
CREATE TRIGGER tally_copies_update AFTER UPDATE OF files ON item_sources BEGIN
  %2;
END;
CREATE TRIGGER tally_copies_delete AFTER DELETE ON item_sources BEGIN
  %3;
END;
)")
                                       .arg(refreshFileItemColumns(QStringLiteral("id = new.id AND ") + fileItemColumnsDiffer),
                                            recountCopies(QStringLiteral("new.item_id")), recountCopies(QStringLiteral("old.item_id")));

} // namespace

QString folderOfPath(const QString& path)
{
    // The inner rtrim strips the characters after the last "/" (the set of every character of the
    // path but "/"), so the length of what is left is that slash's position.
    return QStringLiteral("substr(%1, 1, length(rtrim(%1, replace(%1, '/', ''))) - 1)").arg(path);
}

namespace {

void dropTallyTriggers(Database& db)
{
    QStringList oldTriggers;
    {
        Statement names(db.db(), QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE '%tally%'"));
        while (names.step())
            oldTriggers.append(names.text(0));
    }
    for (const QString& name : oldTriggers)
        db.exec(QStringLiteral("DROP TRIGGER \"%1\"").arg(name));
}

// The triggers, with the indexes of the tables they keep where those are missing.
void makeTallyTriggers(Database& db)
{
    db.exec(fileItemColumns);
    db.exec(triggers + photoTallyTriggers());
}

} // namespace

void rebuildTallies(Database& db)
{
    // The triggers go first, so that a fresh count is not also counted row by row; they are made
    // again once the tables are filled.
    dropTallyTriggers(db);
    db.exec(tables + photoTallyTables());
    db.exec(stateCounts);
    countFromFiles(db);
    countPhotoTallies(db);
    db.exec(weakIDCounts);
    countFolderFiles(db);
    makeTallyTriggers(db);
}

void replaceTallyTriggers(Database& db)
{
    dropTallyTriggers(db);
    makeTallyTriggers(db);
}

void fillFileItemColumns(Database& db, qint64 firstID, qint64 lastID)
{
    // A file's kind and date are those its place holds (kind -1 while the item row is missing): one
    // look-up in the counts just made, where the item's own row takes two, its id's and its row's.
    db.run(QStringLiteral("UPDATE files SET (item_kind, item_captured_at) = (SELECT NULLIF(kind, -1), captured_at FROM "
                          "item_places WHERE item_id = files.item_id AND source_id = files.source_id), item_copies = (SELECT "
                          "COALESCE(SUM(files), 0) FROM item_sources WHERE item_id = files.item_id), is_copy = (item_id IS "
                          "NOT NULL AND quick_hash IS NOT NULL) WHERE id BETWEEN ? AND ?"),
           {firstID, lastID});
}
