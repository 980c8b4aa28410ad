/*
 * Widget tests of ActivityStrip driven through an OfflineLibrary. Each test sets library state,
 * lets the strip catch up with settle(), then finds the strip's child widgets by object name and
 * checks their visibility, texts and identity. The fixture shows the strip at 700 by 200, so
 * visibility reflects the strip's own layout. buildingPreviews puts the library into a state where
 * larger previews are being made for one online source.
 */
#include "Pellmar/views/strip/ActivityStrip.h"
#include "Pellmar/views/kit/ElidedLabel.h"
#include "tests/library/OfflineLibrary.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class ActivityStripTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        strip.resize(700, 200);
        strip.show();
    }

    template <typename W = QWidget>
    W& part(const char* name)
    {
        // Object names are what ties these tests to the strip: renaming a child widget breaks the
        // lookups here.
        auto* widget = strip.findChild<W*>(QLatin1String(name));
        EXPECT_TRUE(widget) << name;
        return *widget;
    }
    // Visibility is judged relative to the strip, so a hidden parent block hides its children too.
    bool shown(const char* name) { return part(name).isVisibleTo(&strip); }
    // Library changes reach the strip through queued events, so each change is followed by
    // settle() before checking.
    void settle() { QCoreApplication::processEvents(); }

    // Larger previews being made for an online source.
    void buildingPreviews()
    {
        Source source;
        source.id = QStringLiteral("S");
        source.name = QStringLiteral("Photos");
        library.setSources({source});
        library.setOnline({QStringLiteral("S")});
        // 10 of 50 previews done, with the worker running.
        library.setFullStatus({10, 50});
        library.setFullProcessing(true);
        settle();
    }

    OfflineLibrary offline;
    Library& library = *offline.library;
    // Declared after the library it reads, so the library already exists when the strip is built
    // from it.
    ActivityStrip strip{library};
};

} // namespace

TEST_F(ActivityStripTest, ShowsNothingWithoutWorkAndOnlyTheBlocksThatApply)
{
    settle();
    // With no work at all, every block stays hidden.
    for (const char* block : {"relinkBlock", "importProgressBlock", "importResultBlock", "upgradeBlock", "scanBlock",
                              "indexingBlock", "waitingBlock", "previewBlock"})
        EXPECT_FALSE(shown(block)) << block;

    library.setRelinkNote(QStringLiteral("Reconnected <b>Photos</b>"));
    library.setStatus({.found = 4});
    settle();
    EXPECT_TRUE(shown("relinkBlock"));
    EXPECT_EQ(part<QLabel>("relinkNote").text(), "Reconnected <b>Photos</b>");
    // The relink note is plain text, so its tags show literally instead of as bold.
    EXPECT_EQ(part<QLabel>("relinkNote").textFormat(), Qt::PlainText);
    EXPECT_TRUE(shown("waitingBlock"));
    EXPECT_EQ(part<QLabel>("waitingText").text(), "4 files waiting to be indexed");
}

TEST_F(ActivityStripTest, AnUpgradeOfTheIndexShowsItsStepsUntilItEnds)
{
    library.setStatus({.found = 4});
    // An upgrade takes the waiting block's place, as in activityBlocks' order. Ending it brings
    // the waiting block back.
    library.setIndexUpgrade(IndexUpgrade{2, 17});
    settle();
    EXPECT_TRUE(shown("upgradeBlock"));
    EXPECT_EQ(part<ElidedLabel>("upgradeTitle").fullText(), "Updating the index…");
    EXPECT_EQ(part<QLabel>("upgradeCounts").text(), "2 of 17");
    EXPECT_EQ(part<QProgressBar>("upgradeBar").value(), 2);
    EXPECT_FALSE(shown("waitingBlock"));

    library.setIndexUpgrade(std::nullopt);
    settle();
    EXPECT_FALSE(shown("upgradeBlock"));
    EXPECT_TRUE(shown("waitingBlock"));
}

TEST_F(ActivityStripTest, PauseAndResumeDriveTheLargerPreviews)
{
    buildingPreviews();
    ASSERT_TRUE(shown("previewBlock"));
    auto& button = part<QPushButton>("previewButton");
    EXPECT_EQ(button.text(), "Pause");

    // Pause sets the paused flag at once, but the worker stops later, hence the wait before the
    // title and label change.
    button.click();
    EXPECT_TRUE(library.fullPaused());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !library.fullProcessing(); }));
    settle();
    EXPECT_EQ(part<QLabel>("previewTitle").text(), "Previews paused");
    EXPECT_EQ(button.text(), "Resume");

    // Resume starts the worker again (its body here does nothing and ends at once).
    button.click();
    EXPECT_FALSE(library.fullPaused());
}

TEST_F(ActivityStripTest, ATickUpdatesTheBlocksInPlace)
{
    buildingPreviews();
    QPushButton* button = &part<QPushButton>("previewButton");
    // Pointers kept across a tick show the blocks are updated in place rather than rebuilt.
    QWidget* block = &part("previewBlock");
    library.setFullStatus({11, 50});
    library.setFullInFlight({QStringLiteral("a.heic")});
    settle();
    EXPECT_EQ(&part<QPushButton>("previewButton"), button);
    EXPECT_EQ(&part("previewBlock"), block);
    EXPECT_EQ(part<QLabel>("previewCounts").text(), "11 of 50");
    // The working-on line appears once the library reports a file in flight.
    EXPECT_TRUE(shown("previewWorkingOn"));
}

TEST_F(ActivityStripTest, ImportResultRowClosesAndLosesEjectWhenTheCardGoes)
{
    Device card;
    // The name holds an ampersand, which the button text doubles to "&&" so it is not read as a
    // shortcut marker.
    card.url = QStringLiteral("/media/me/CARD & CO");
    card.name = QStringLiteral("CARD & CO");
    ImportResult result;
    result.count = 2;
    result.folder = QStringLiteral("/home/me/Trip");
    result.device = card;
    library.setDevices({card});
    library.setImportResult(result);
    settle();
    EXPECT_EQ(part<QLabel>("importSentence").text(), "Imported 2 files to Trip");
    EXPECT_EQ(part<QPushButton>("showImport").text(), "Show in Files");
    EXPECT_TRUE(shown("ejectCard"));
    EXPECT_EQ(part<QPushButton>("ejectCard").text(), "Eject CARD && CO");

    QList<Device> ejected;
    // Eject is only requested through the signal, with the result's device; the strip itself
    // ejects nothing.
    QObject::connect(&strip, &ActivityStrip::ejectRequested, [&](const Device& device) { ejected << device; });
    part<QPushButton>("ejectCard").click();
    EXPECT_EQ(ejected, QList<Device>{card});

    // Once the card is unmounted, the Eject button hides. Closing the row then clears the
    // library's import result.
    library.setDevices({});
    settle();
    EXPECT_FALSE(shown("ejectCard"));
    part<QToolButton>("closeImportResult").click();
    EXPECT_FALSE(library.importResult());
    settle();
    EXPECT_FALSE(shown("importResultBlock"));
}
