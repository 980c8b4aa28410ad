#include "Pellmar/library/engine/FullPreviewWorker.h"
#include "Pellmar/library/frame/TaskPools.h"
#include "Pellmar/views/details/DetailsPane.h"
#include "Pellmar/views/details/ItemDetailPanel.h"
#include "Pellmar/views/details/ItemPreview.h"
#include "Pellmar/views/details/LocationPanel.h"
#include "Pellmar/views/details/Mosaic.h"
#include "Pellmar/views/grid/GridView.h"
#include "Pellmar/views/grid/ItemGridModel.h"
#include "Pellmar/views/grid/LibraryGridActions.h"
#include "Pellmar/views/grid/Thumbnail.h"
#include "Pellmar/views/grid/TilePictures.h"
#include "tests/library/FullPreviewFixture.h"
#include "tests/library/OfflineLibrary.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A photo without any picture yet, on a source, and the real larger-preview worker that makes it.
class PreviewArrival : public ::testing::Test {
protected:
    PreviewArrival()
    {
        library.setSources({source});
        items.add(QStringLiteral("A"), MediaKind::photo);
        QImage photo(640, 480, QImage::Format_RGB32);
        photo.fill(Qt::red);
        EXPECT_TRUE(photo.save(source.rootPath + QStringLiteral("/A.file"), "JPEG"));
        item = waitFor(library.readIndex().run([](Index& index) { return index.itemByID("A"); })).value();
    }

    QTemporaryDir dir;
    Defaults rendering{dir.filePath(QStringLiteral("rendering.conf"))};
    OfflineLibrary offline{QString(), {.fullPreviews = fullPreviewWorker(FullRenderers::system(rendering))}};
    Library& library = *offline.library;
    const Source source{"S1", "Pictures", dir.filePath(QStringLiteral("Pictures")), {}, {}, 1, SourceKind::folder};
    FullPreviewItems items{library.index(), source};
    Item item;
    const QString proxy = library.proxyDirectory() + QStringLiteral("/A.heic");
};

// The photo is on screen, grey, and inspected when its proxy is made and recorded: the tile and the
// inspector show it without a search or a click.
TEST_F(PreviewArrival, TheGridAndTheInspectorShowTheProxyOnceItIsRecorded)
{
    library.setItems({item});
    library.setSelectedIDs({item.id});
    library.setSelection(item);

    TaskPools pools;
    LibraryGridActions actions(library);
    GridView grid(library, actions, pools);
    grid.resize(520, 400);
    grid.show();
    DetailsPane pane(library);
    pane.resize(340, 700);
    pane.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.rows().rowCount() == 1; }, 5000));
    EXPECT_FALSE(grid.rows().cell(0).picturePath);
    Thumbnail& inspected = pane.itemDetail().preview().picture();
    EXPECT_FALSE(inspected.path());

    library.workers().startFullWorker(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid.pictures().hasPicture(item.id, proxy); }, 30000));
    EXPECT_EQ(grid.rows().cell(0).picturePath, proxy);
    EXPECT_TRUE(QTest::qWaitFor([&] { return inspected.path() == proxy && inspected.hasPicture(); }, 10000));
    EXPECT_GT(inspected.picture().pixelColor(inspected.picture().rect().center()).red(), 200);
}

// With nothing selected the location panel's pictures had none to show: the recorded proxy makes
// the photo one of them without a search.
TEST_F(PreviewArrival, TheLocationPanelTakesThePhotoOnceItsProxyIsRecorded)
{
    library.setItems({item});
    DetailsPane pane(library);
    pane.resize(340, 700);
    pane.show();
    auto& panel = static_cast<LocationPanel&>(pane.panel(inspector::Panel::location));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.currentWidget() == &panel; }, 5000));
    Thumbnail& first = panel.mosaic().cell(0);
    EXPECT_FALSE(first.path());

    library.workers().startFullWorker(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.path() && first.hasPicture(); }, 30000));
    EXPECT_EQ(library.heroItems().value(0).id, item.id);
}

} // namespace
