#include "Pellmar/library/engine/FullPreviewWorker.h"
#include "Pellmar/library/frame/TaskPools.h"
#include "Pellmar/views/details/DetailsPane.h"
#include "Pellmar/views/details/ItemDetailPanel.h"
#include "Pellmar/views/details/ItemPreview.h"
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

// A photo without any picture yet is on screen, grey, and inspected; the real larger-preview worker
// then makes and records its proxy. The tile and the inspector show it without a search or a click.
TEST(PreviewArrival, TheGridAndTheInspectorShowTheProxyOnceItIsRecorded)
{
    QTemporaryDir dir;
    Defaults rendering{dir.filePath(QStringLiteral("rendering.conf"))};
    OfflineLibrary offline(QString(), {.fullPreviews = fullPreviewWorker(FullRenderers::system(rendering))});
    Library& library = *offline.library;
    const Source source{"S1", "Pictures", dir.filePath(QStringLiteral("Pictures")), {}, {}, 1, SourceKind::folder};
    FullPreviewItems items(library.index(), source);
    library.setSources({source});
    items.add(QStringLiteral("A"), MediaKind::photo);
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(Qt::red);
    ASSERT_TRUE(photo.save(source.rootPath + QStringLiteral("/A.file"), "JPEG"));
    const Item item = waitFor(library.readIndex().run([](Index& index) { return index.itemByID("A"); })).value();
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
    const QString proxy = library.proxyDirectory() + QStringLiteral("/A.heic");
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid.pictures().hasPicture(item.id, proxy); }, 30000));
    EXPECT_EQ(grid.rows().cell(0).picturePath, proxy);
    EXPECT_TRUE(QTest::qWaitFor([&] { return inspected.path() == proxy && inspected.hasPicture(); }, 10000));
    EXPECT_GT(inspected.picture().pixelColor(inspected.picture().rect().center()).red(), 200);
}

} // namespace
