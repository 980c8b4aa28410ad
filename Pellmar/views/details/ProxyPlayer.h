#pragma once

#include <QRect>
#include <QSize>
#include <QUrl>
#include <QWidget>

#include <optional>

class QAudioOutput;
class QMediaPlayer;
class QSlider;
class QStackedLayout;
class QToolButton;
class QVideoWidget;
class TaskPools;
class Thumbnail;

// Plays one video file with its sound, with a play button and a seek bar under the picture; a
// click on the bar seeks to that point, and dragging it seeks along. Until the file first plays,
// its poster (a still picture of it) stands in for the video picture, which is black before the
// first frame, placed on black where the picture will be. A new player is made only when the file
// changes, so showing the same file again keeps the position and the play state; the player of
// the old file is paused and released first. Nothing plays until the user starts it. The controls
// are drawn in the palette's window text colour and never take the keyboard: the view around the
// player keeps it.
class ProxyPlayer : public QWidget {
    Q_OBJECT
public:
    // Loads the media backend (its plugin and the GStreamer registry, which takes a second or more
    // the first time) and the plugins of a player's pipeline, so that the first player made later
    // does not hold the window up. Meant for a QThread of its own at start: the player made there
    // needs a thread with an event loop (never runs it), and must not be the GUI thread.
    static void startBackend();

    // Where the poster goes on a screen of `area`: the video's `frame` size fitted and centred, as
    // the video picture will be drawn; the whole screen while the frame size is unknown.
    static QRect posterRect(const QSize& area, const QSize& frame);

    // `pools` decode the poster and must outlive the view.
    explicit ProxyPlayer(TaskPools& pools, QWidget* parent = nullptr);
    ~ProxyPlayer() override;

    // `frame`: the size of the video's picture as shown (turned and with its pixel shape), when known.
    void setUrl(const QUrl& url, const std::optional<QString>& poster = std::nullopt, const QSize& frame = {});
    QUrl url() const;
    QMediaPlayer* player() const { return player_; }
    // Whether the poster stands in for the video picture.
    bool showsPoster() const;
    Thumbnail& poster() const { return *poster_; }
    QToolButton& playButton() const { return *play_; }
    QSlider& seekBar() const { return *position_; }

    // Plays a paused or stopped video, pauses a playing one.
    void togglePlay();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateControls();
    void placePoster();

    QStackedLayout* screen_;
    QVideoWidget* video_;
    QWidget* posterScreen_;   // black, with the poster where the picture will be
    Thumbnail* poster_;
    QSize frame_;
    QToolButton* play_;
    QSlider* position_;
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* audio_ = nullptr;
};
