#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// Where a background pass stands in its sweep of the sources, one after the other and item by item
// within each, kept between runs of the pass.
struct SourceSweep {
    QStringList sources;        // the sources it goes over, sorted
    qsizetype sourcesDone = 0;  // of those, the ones it has gone over
    QString afterItemID;        // where it goes on in the next one
    qint64 fromFileID = 0;      // the last file row when it began
    QSet<QString> unreached;    // its sources with a file that could not be read

    // Starts over when the sources to go over are no longer those of the sweep under way; the file
    // row it begins from is taken when it goes over its first source.
    void follow(const QStringList& toSweep)
    {
        if (toSweep == sources)
            return;
        sources = toSweep;
        sourcesDone = 0;
        afterItemID.clear();
        unreached.clear();
    }
};
