/*
 * Tests the sidebar rules that need no widgets. The main one is flattenSidebar, which turns
 * SidebarInputs (trees, sources, pins, filters, devices, progress and failures) into a flat list
 * of SidebarEntry. The others are the tap rule, the failure labels and menus, the row geometry and
 * the per-node folder menus. The helpers build Source values and FolderNode trees. Places holds
 * one fixed set of both and hands out inputs whose nodeForKey searches those trees. outline
 * reduces entries to short texts, so a whole sidebar can be compared as one list.
 */
#include "Pellmar/views/sidebar/SidebarRules.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Kind defaults to folder, so only the photo library has to say otherwise.
Source source(const QString& id, const QString& name, const QString& root, SourceKind kind = SourceKind::folder)
{
    return Source{.id = id, .name = name, .rootPath = root, .kind = kind};
}

FolderNode tree(const QString& sourceID, const QString& path, QList<FolderNode> children = {},
                std::optional<SmartFilter> smart = std::nullopt)
{
    // Ids are sourceID, '/', then the path, or '#' plus the smart filter's raw value for a smart
    // group, so "H/Pictures" and "P/#albums". A root's name is its sourceID ("H"), and any other
    // node is named by its last path segment ("Pictures/2024" gives "2024"). Every node counts 3.
    return FolderNode{.id = sourceID + u'/' + (smart ? u'#' + rawValue(*smart) : path),
                      .sourceID = sourceID,
                      .path = path,
                      .name = path.isEmpty() ? sourceID : path.section(u'/', -1),
                      .count = 3,
                      .children = std::move(children),
                      .smart = smart};
}

// Searches depth first, a parent before its children, and returns a copy of the first node whose
// key matches, or nullopt when none does.
std::optional<FolderNode> findIn(const QList<FolderNode>& nodes, const QString& key)
{
    for (const FolderNode& node : nodes) {
        if (node.key() == key)
            return node;
        if (auto found = findIn(node.children, key))
            return found;
    }
    return std::nullopt;
}

// Home (H) with Pictures/2024, the photo library (P) with favorites and albums, a drive (D), a
// folder elsewhere (F) and a tree whose source is unknown (X).
struct Places {
    // Home's root is homePath(), so its folders are the ones the pin test expects to show no
    // caption.
    QList<Source> sources{source("H", "Home", homePath()), source("P", "Photo Library", "/lib", SourceKind::photos),
                          source("D", "Backup", "/media/me/Backup"), source("F", "Archive", "/srv/archive")};
    // Both smart groups of P have an empty path and differ only by their filter. Albums holds one
    // folder, while favorites, F and X have no children. X has no Source at all.
    QList<FolderNode> trees{
        tree("H", "", {tree("H", "Pictures", {tree("H", "Pictures/2024")})}),
        tree("P", "", {tree("P", "", {}, SmartFilter::favorites),
                       tree("P", "", {tree("P", "Trip")}, SmartFilter::albums)}),
        tree("D", "", {tree("D", "DCIM")}),
        tree("F", ""),
        tree("X", ""),
    };

    SidebarInputs inputs() const
    {
        SidebarInputs in;
        in.workspaceTrees = trees;
        // The lambda captures this, so the returned inputs look things up in this object's trees
        // and must not outlive it.
        in.nodeForKey = [this](const QString& key) { return findIn(trees, key); };
        in.sources = sources;
        // Sections below the fixed rows appear only for this workspace, as
        // EmptySectionsPerWorkspace shows.
        in.workspaceID = "everything";
        return in;
    }
};

// The entries as short texts: "kind:text", rows with their depth.
QStringList outline(const QList<SidebarEntry>& entries)
{
    // Rows carry their depth ("row1:Pictures"), progress has no text, and every other kind falls
    // into "block:".
    QStringList lines;
    for (const SidebarEntry& e : entries) {
        switch (e.kind) {
        case SidebarEntryKind::row: lines << QStringLiteral("row%1:%2").arg(e.look.depth).arg(e.look.text); break;
        case SidebarEntryKind::header: lines << "header:" + e.look.text; break;
        case SidebarEntryKind::emptyText: lines << "empty:" + e.look.text; break;
        case SidebarEntryKind::device: lines << "device:" + e.look.text; break;
        case SidebarEntryKind::progress: lines << "progress"; break;
        default: lines << "block:" + e.look.text; break;
        }
    }
    return lines;
}

// Returns a pointer into the given list, valid only while that list lives, or nullptr when no
// entry has the key.
const SidebarEntry* find(const QList<SidebarEntry>& entries, const QString& key)
{
    for (const SidebarEntry& e : entries) {
        if (e.key == key)
            return &e;
    }
    return nullptr;
}

} // namespace

// F is hidden and disappears. X has no source and lands under Folders. Home and the photo library
// share This Computer, and the plugged-in card gets a Devices section.
TEST(FlattenSidebar, SectionsByPlaceAndHiddenSources)
{
    Places places;
    SidebarInputs in = places.inputs();
    in.hiddenSources = {"F"};
    in.devices = {Device{.url = "/media/me/CARD", .name = "CARD"}};
    EXPECT_EQ(outline(flattenSidebar(in)),
              QStringList({"row0:All items", "row0:Favorites", "row0:Not backed up", "header:This Computer", "row0:H",
                           "row0:P", "header:Drives", "row0:D", "header:Devices", "device:CARD", "header:Folders",
                           "row0:X"}));
}

// With no sources at all, the three fixed rows are followed only by the Drives header and its
// hint, and that header offers to add.
TEST(FlattenSidebar, EmptySectionsPerWorkspace)
{
    SidebarInputs in;
    in.workspaceID = "everything";
    const QList<SidebarEntry> everything = flattenSidebar(in);
    EXPECT_EQ(outline(everything).mid(3), QStringList({"header:Drives", "empty:Plug in a drive or add a folder"}));
    EXPECT_TRUE(find(everything, "section:Drives")->look.canAdd);

    in.workspaceID = "W1";
    EXPECT_EQ(outline(flattenSidebar(in)).size(), 3);   // only the fixed rows

    // No hint of an empty library while the index is upgraded and its sources are not read yet.
    in.workspaceID = "everything";
    in.upgrading = true;
    EXPECT_EQ(outline(flattenSidebar(in)).size(), 3);
}

// Favorites and Not backed up win over All items even with a source chosen, while a chosen device
// clears all three highlights.
TEST(FlattenSidebar, FixedRowHighlights)
{
    const struct {
        const char* what;
        std::optional<QString> source;
        bool favorites, notBackedUp;
        std::optional<QString> device;
        QList<bool> selected;   // All items, Favorites, Not backed up
    } cases[] = {
        {"nothing chosen", {}, false, false, {}, {true, false, false}},
        {"favorites", {}, true, false, {}, {false, true, false}},
        {"source and favorites", "H", true, false, {}, {false, true, false}},
        {"not backed up", {}, false, true, {}, {false, false, true}},
        {"a device", {}, true, true, "/media/me/CARD", {false, false, false}},
    };
    for (const auto& c : cases) {
        SidebarInputs in;
        in.sourceFilter = c.source;
        in.favoritesOnly = c.favorites;
        in.notBackedUp = c.notBackedUp;
        in.selectedDevice = c.device;
        const QList<SidebarEntry> entries = flattenSidebar(in);
        EXPECT_EQ((QList<bool>{entries[0].look.selected, entries[1].look.selected, entries[2].look.selected}),
                  c.selected)
            << c.what;
    }
}

// Pins follow the three fixed rows in the given order, and "H|Gone" resolves to nothing and is
// dropped. Only the pin matching selectedNodeID is highlighted, and no pin has a chevron.
TEST(FlattenSidebar, PinsKeepTheirOrderAndSkipWhatNoLongerResolves)
{
    Places places;
    SidebarInputs in = places.inputs();
    in.pinned = {"P|#favorites", "H|Gone", "D|DCIM", "H|", "H|Pictures"};
    in.selectedNodeID = "D|DCIM";
    const QList<SidebarEntry> entries = flattenSidebar(in);
    const struct {
        const char* key;
        const char* icon;
        const char* caption;
    } pins[] = {
        {"pin:P|#favorites", "heart", "Photo Library"},
        {"pin:D|DCIM", "folder", "Backup"},
        {"pin:H|", "laptopcomputer", ""},
        {"pin:H|Pictures", "folder", ""},   // the home folder's folders carry no caption
    };
    for (int i = 0; i < 4; ++i) {
        const SidebarEntry& e = entries[3 + i];
        EXPECT_EQ(e.key, pins[i].key);
        EXPECT_EQ(e.look.icon, pins[i].icon) << pins[i].key;
        EXPECT_EQ(e.look.caption, pins[i].caption) << pins[i].key;
        EXPECT_EQ(e.look.selected, i == 1) << pins[i].key;
        EXPECT_FALSE(e.look.chevron) << pins[i].key;
    }
    // Four pins take entries 3 to 6, so the section header comes right after them.
    EXPECT_EQ(entries[7].kind, SidebarEntryKind::header);
}

// Expanded uses node ids, so the roots are "H/" and "P/". D is online and gets a filled dot, while
// F and X are not and get an empty one. H is half indexed and shows progress, whereas D at 10 of
// 10 does not.
TEST(FlattenSidebar, TreeRows)
{
    Places places;
    SidebarInputs in = places.inputs();
    in.expanded = {"H/", "H/Pictures", "P/"};
    in.hiddenSmart = {"favorites"};
    in.online = {"D"};
    in.sourceProgress = {{"H", {5, 10}}, {"D", {10, 10}}};
    const QList<SidebarEntry> entries = flattenSidebar(in);
    const struct {
        const char* key;
        int depth;
        const char* icon;
        // An expanded parent has chevron true, a closed parent false, and a leaf none. A dot is
        // absent for H and P, whose sources are not drives or folders.
        std::optional<bool> chevron, dot;
        bool reserves;
    } rows[] = {
        {"tree:H/", 0, "laptopcomputer", true, {}, true},
        {"tree:H/Pictures", 1, "folder", true, {}, true},
        {"tree:H/Pictures/2024", 2, "folder", {}, {}, true},
        {"tree:P/", 0, "photo.on.rectangle", true, {}, true},
        {"tree:P/#albums", 1, "rectangle.stack", false, {}, true},
        {"tree:D/", 0, "externaldrive", false, true, true},
        {"tree:F/", 0, "externaldrive", {}, false, false},   // alone in its section, without children
        {"tree:X/", 0, "externaldrive", {}, false, false},
    };
    for (const auto& r : rows) {
        const SidebarEntry* e = find(entries, r.key);
        ASSERT_TRUE(e) << r.key;
        EXPECT_EQ(e->look.depth, r.depth) << r.key;
        EXPECT_EQ(e->look.icon, r.icon) << r.key;
        EXPECT_EQ(e->look.chevron, r.chevron) << r.key;
        EXPECT_EQ(e->look.dot, r.dot) << r.key;
        EXPECT_EQ(e->look.reservesChevron, r.reserves) << r.key;
    }
    EXPECT_FALSE(find(entries, "tree:P/#favorites"));   // hidden
    EXPECT_TRUE(find(entries, "progress:H/"));
    EXPECT_FALSE(find(entries, "progress:D/"));   // done
    // The progress line sits directly under its source's row.
    EXPECT_EQ(outline(entries).indexOf("progress"), outline(entries).indexOf("row0:H") + 1);

    // A photo library whose groups are all hidden does not open.
    in.hiddenSmart = {"favorites", "albums"};
    EXPECT_FALSE(find(flattenSidebar(in), "tree:P/")->look.chevron);
}

// From the table: a closed row always toggles, an open row toggles only once it is already
// selected, and a row without a chevron never does.
TEST(FlattenSidebar, ATapSelectsAndOpensOrClosesOnlyTheSelectedRow)
{
    const struct {
        std::optional<bool> chevron;
        bool selected, toggles;
    } cases[] = {
        {false, false, true},   // closed: select and open
        {true, false, false},   // open, not selected: only select
        {true, true, true},     // open and selected: close
        {false, true, true},
        {{}, true, false},      // nothing to open
    };
    for (const auto& c : cases)
        EXPECT_EQ(tapToggles(SidebarLook{.selected = c.selected, .chevron = c.chevron}), c.toggles);
}

// There are no sources, so only the fixed rows and the status blocks appear.
TEST(FlattenSidebar, StatusBlocks)
{
    SidebarInputs in;
    in.verification = SourceVerification{.source = "Backup", .result = {}};
    in.failures = {{"a/broken.jpg", "Not a picture", "D"}};
    in.lastError = "Could not read <b>disk</b> & more";
    QList<SidebarEntry> entries = flattenSidebar(in);
    // The fixed rows, then verification, the failures line and the error, in that order.
    ASSERT_EQ(entries.size(), 6);   // after the three fixed rows
    EXPECT_EQ(entries[3].look.text, "Verified Backup");
    EXPECT_EQ(entries[3].look.caption, "0 checked, 0 changed, 0 missing, 0 added");
    // failedFiles is left at zero, so the label counts the one listed failure.
    EXPECT_EQ(entries[4].look.text, "1 files could not be read");
    EXPECT_FALSE(entries[4].look.open);
    // The error text is kept as given, markup characters included.
    EXPECT_EQ(entries[5].look.text, "Could not read <b>disk</b> & more");

    in.failuresOpen = true;
    in.verification->result = {.checked = 12'000, .changed = 1, .missing = 2, .added = 3};
    entries = flattenSidebar(in);
    // Counts get thousands separators.
    EXPECT_EQ(entries[3].look.caption, "12,000 checked, 1 changed, 2 missing, 3 added");
    // Opening the list inserts one failure line before the error, which moves to entry 6.
    EXPECT_EQ(entries[5].kind, SidebarEntryKind::failure);
    EXPECT_EQ(entries[5].look.caption, "Not a picture");
    EXPECT_EQ(entries[6].kind, SidebarEntryKind::error);
}

// Each unreadable file shows its name over its error, whatever the depth of its folders, with the
// whole path in its tooltip; the line above counts every failed file, not the latest the list holds.
TEST(FlattenSidebar, UnreadableFilesShowTheirNamesAndReasonsAndAreAllCounted)
{
    // In each case the tooltip joins the source's root and the stored path, then the readable
    // reason on a new line. A failure of an unknown source keeps its bare relative path.
    const Places places;
    const QString deep = "2026/Family/Reunion_in_the_mountains/Day_2/Camera_B/Originals/";
    const struct {
        const char* what;
        Index::FileFailure failure;
        QString name, caption, toolTip;
    } cases[] = {
        {"on a drive", {deep + "IMG_0042.HEIC", "no decodable image", "D"}, "IMG_0042.HEIC",
         "its picture could not be decoded", "/media/me/Backup/" + deep + "IMG_0042.HEIC\nits picture could not be decoded"},
        {"at the root of a source", {"scan.pdf", "could not be read: the reader crashed", "F"}, "scan.pdf",
         "could not be read: the reader crashed", "/srv/archive/scan.pdf\ncould not be read: the reader crashed"},
        {"of a source no longer listed", {"a/b.jpg", "unreadable image", "GONE"}, "b.jpg", "unreadable image",
         "a/b.jpg\nunreadable image"},
        // As indexing stores it: the whole path before the reason, which is said in plain words.
        {"read by a failing disk", {deep + "clip.mov", "/media/me/Backup/" + deep + "clip.mov: Input/output error", "D"},
         "clip.mov", "the disk could not read it (Input/output error)",
         "/media/me/Backup/" + deep + "clip.mov\nthe disk could not read it (Input/output error)"},
    };
    for (const auto& c : cases) {
        SidebarInputs in = places.inputs();
        in.failures = {c.failure};
        in.failedFiles = 1;
        in.failuresOpen = true;
        const QList<SidebarEntry> entries = flattenSidebar(in);
        const auto line = std::find_if(entries.begin(), entries.end(),
                                       [](const SidebarEntry& e) { return e.kind == SidebarEntryKind::failure; });
        ASSERT_NE(line, entries.end()) << c.what;
        EXPECT_EQ(line->look.text, c.name) << c.what;
        EXPECT_EQ(line->look.caption, c.caption) << c.what;
        EXPECT_EQ(line->look.toolTip, c.toolTip) << c.what;
        // The entry keeps the stored failure unchanged, whatever its text shows.
        EXPECT_EQ(line->failure, c.failure) << c.what;
    }

    // The list ends with the count of those it leaves out.
    const struct {
        qint64 failed;
        qsizetype listed;
        QString label;
        std::optional<QString> more;
    } counts[] = {
        {51, 50, "51 files could not be read", "and 1 more"},
        {210, 50, "210 files could not be read", "and 160 more"},
        {12'345, 50, "12,345 files could not be read", "and 12,295 more"},
        {1, 1, "1 files could not be read", std::nullopt},
        {0, 3, "3 files could not be read", std::nullopt},   // the list read before the count
    };
    // The label uses the larger of the two counts, as in (0, 3) gives 3. The extra line gives
    // failed minus listed, for example 12,345 minus 50 is 12,295, and is absent when nothing is
    // left out.
    for (const auto& c : counts) {
        EXPECT_EQ(failuresLabel(c.failed, c.listed), c.label) << c.failed;
        EXPECT_EQ(moreFailuresText(c.failed, c.listed), c.more) << c.failed;
    }
    // Fifty listed failures out of 210 leave 160 unlisted.
    SidebarInputs many = places.inputs();
    for (int i = 0; i < 50; ++i)
        many.failures.append({QStringLiteral("f%1.jpg").arg(i), QString(), "D"});
    many.failedFiles = 210;
    const QList<SidebarEntry> closed = flattenSidebar(many);
    EXPECT_TRUE(std::none_of(closed.begin(), closed.end(),
                             [](const SidebarEntry& e) { return e.kind == SidebarEntryKind::moreFailures; }))
        << "shown only with the list";
    many.failuresOpen = true;
    const QList<SidebarEntry> open = flattenSidebar(many);
    const auto more = std::find_if(open.begin(), open.end(),
                                   [](const SidebarEntry& e) { return e.kind == SidebarEntryKind::moreFailures; });
    ASSERT_NE(more, open.end());
    EXPECT_EQ(more->look.text, "and 160 more");
    // The count line follows the last listed failure.
    EXPECT_EQ((more - 1)->look.text, "f49.jpg");

    // sources[2] is the drive D and sources[1] is the photo library.
    const Source drive = places.sources[2], photos = places.sources[1];
    // Only an online source with a root folder on disk offers to reveal. An offline drive, the
    // photo library or no source at all gives an empty menu.
    EXPECT_EQ(failureMenu({.online = true, .source = drive}),
              QList<FolderMenuEntry>({{"Show in Files", FolderCommand::reveal}}));
    EXPECT_TRUE(failureMenu({.online = false, .source = drive}).isEmpty());
    EXPECT_TRUE(failureMenu({.online = true, .source = photos}).isEmpty());
    EXPECT_TRUE(failureMenu({.online = true}).isEmpty());
}

TEST(SidebarRowGeometry, IndentHeightAndCount)
{
    // The indent grows by 14 per level: 10 at depth 0, and 10 + 3 × 14 = 52 at depth 3.
    EXPECT_EQ(sidebarRowIndent(0), 10);
    EXPECT_EQ(sidebarRowIndent(3), 52);
    EXPECT_EQ(sidebarRowHeight(true), 38);
    EXPECT_EQ(sidebarRowHeight(false), 30);
    EXPECT_EQ(sidebarCountText(1234), "1,234");
    // Zero and negative counts show nothing.
    EXPECT_EQ(sidebarCountText(0), "");
    EXPECT_EQ(sidebarCountText(-2), "");
}

TEST(FolderMenus, PerNodeType)
{
    const Places places;
    // A leading "-" marks an entry drawn after a separator.
    const auto texts = [](const QList<FolderMenuEntry>& entries) {
        QStringList list;
        for (const FolderMenuEntry& e : entries)
            list << (e.separatorBefore ? "-" + e.text : e.text);
        return list;
    };
    const Source home = places.sources[0], photos = places.sources[1], drive = places.sources[2],
                 other = places.sources[3];
    // From the cases: offline or source-less nodes offer only pinning, and a pinned node offers
    // Unpin. Show in Files needs an online source other than photos, and Paste needs canPaste.
    // Collapse or Expand follows the chevron. Roots add Rescan, Verify appears only for home and
    // folder roots, and Stop Indexing appears for every online root except the photo library.
    const struct {
        const char* what;
        FolderNode node;
        SidebarLook look;
        FolderMenuInputs inputs;
        QStringList expected;
    } cases[] = {
        {"a folder of an unplugged drive", tree("D", "DCIM"), {}, {.source = drive}, {"Pin to Sidebar"}},
        {"a pinned folder at home, open", tree("H", "Pictures"), {.chevron = true},
         {.pinned = true, .online = true, .source = home, .canPaste = true},
         {"Unpin", "Show in Files", "Paste", "Collapse"}},
        {"the home root", tree("H", ""), {}, {.online = true, .source = home},
         {"Pin to Sidebar", "Show in Files", "-Rescan", "Verify", "-Stop Indexing…"}},
        {"a drive's root", tree("D", ""), {.chevron = false}, {.online = true, .source = drive},
         {"Pin to Sidebar", "Show in Files", "Expand", "-Rescan", "-Stop Indexing…"}},
        {"the photo library's root", tree("P", ""), {.chevron = false}, {.online = true, .source = photos},
         {"Pin to Sidebar", "Expand", "-Rescan"}},
        {"a folder's root elsewhere", tree("F", ""), {}, {.online = true, .source = other, .canPaste = true},
         {"Pin to Sidebar", "Show in Files", "Paste", "-Rescan", "Verify", "-Stop Indexing…"}},
        {"a root without its source", tree("X", ""), {}, {}, {"Pin to Sidebar"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts(treeMenu(c.node, c.look, c.inputs)), c.expected) << c.what;
}
