#pragma once

#include "Pellmar/index/Database.h"

// The connection's settings while an index is upgraded, set back when the upgrade ends, finished or
// stopped. The upgrade's sorts and temporary tables spill to files once they outgrow the page cache,
// instead of growing in memory with the index, and the page cache is smaller than the writer's own
// (a sort may hold as much as the cache in memory): the upgrade reads each table in few passes and
// needs no large cache, and a large index is upgraded in a bounded amount of memory. The indexes it
// drops go to the free pages without being overwritten with zeros first (what they hold is in their
// tables still), and the large sorts of the new indexes take a helper thread. The log's file keeps
// up to 128 MiB between steps, which the next step writes over instead of growing the file anew.
// A change of temp_store drops the connection's temporary tables: the upgrade runs before any.
class UpgradeSettings {
public:
    explicit UpgradeSettings(Database& db);
    ~UpgradeSettings();
    UpgradeSettings(const UpgradeSettings&) = delete;
    UpgradeSettings& operator=(const UpgradeSettings&) = delete;

private:
    Database& db_;
    const qint64 tempStore_;
    const qint64 cacheSize_;
    const qint64 secureDelete_;
    const qint64 threads_;
    const qint64 logSizeLimit_;
};
