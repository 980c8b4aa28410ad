#include "Pellmar/views/details/ProxyPlayer.h"

#include "Pellmar/views/grid/Thumbnail.h"
#include "Pellmar/views/kit/Icons.h"
#include "Pellmar/views/kit/ViewLog.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioOutput>
#include <QHBoxLayout>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaPlayer>
#include <QProxyStyle>
#include <QSlider>
#include <QStackedLayout>
#include <QStyleFactory>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoSink>
#include <QVideoWidget>

namespace {

constexpr int posterPixels = 2048;
constexpr int controlIconSize = 16;

// A seek bar goes to the point clicked: the styles' sliders take a page step towards it.
class SeekBarStyle final : public QProxyStyle {
public:
    SeekBarStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        if (hint == SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

QWidget* blackScreen(QWidget* widget)
{
    QPalette dark = widget->palette();
    dark.setColor(QPalette::Window, Qt::black);
    widget->setPalette(dark);
    widget->setAutoFillBackground(true);
    return widget;
}

} // namespace

void ProxyPlayer::startBackend()
{
    // The audio outputs come from the sound server, apart from the player's backend: asking for
    // them lists the devices. Asking for the formats the player decodes loads the backend itself,
    // which builds the GStreamer registry when the user's cache has none yet.
    QMediaDevices::audioOutputs();
    QMediaFormat().supportedFileFormats(QMediaFormat::Decode);
    // A player joined to its outputs loads the GStreamer plugins of its pipeline (the sinks, the
    // converters, the selectors), which the first player made on the GUI thread would load there.
    QMediaPlayer player;
    QAudioOutput audio;
    QVideoSink sink;
    player.setAudioOutput(&audio);
    player.setVideoSink(&sink);
}

QRect ProxyPlayer::posterRect(const QSize& area, const QSize& frame)
{
    if (frame.width() < 1 || frame.height() < 1)
        return QRect(QPoint(0, 0), area);
    QRect fitted(QPoint(0, 0), frame.scaled(area, Qt::KeepAspectRatio));
    fitted.moveCenter(QRect(QPoint(0, 0), area).center());
    return fitted;
}

ProxyPlayer::ProxyPlayer(TaskPools& pools, QWidget* parent)
    : QWidget(parent)
    , screen_(new QStackedLayout)
    , video_(new QVideoWidget(this))
    , posterScreen_(blackScreen(new QWidget(this)))
    , poster_(new Thumbnail(pools, posterPixels, posterScreen_))
    , play_(new QToolButton(this))
    , position_(new QSlider(Qt::Horizontal, this))
{
    video_->setAspectRatioMode(Qt::KeepAspectRatio);
    // Black around and before the picture, as a player is.
    blackScreen(video_);
    posterScreen_->installEventFilter(this);
    poster_->setObjectName(QStringLiteral("poster"));
    play_->setObjectName(QStringLiteral("play"));
    play_->setAutoRaise(true);
    play_->setFocusPolicy(Qt::NoFocus);
    play_->setIconSize(QSize(controlIconSize, controlIconSize));
    position_->setObjectName(QStringLiteral("position"));
    position_->setFocusPolicy(Qt::NoFocus);
    position_->setRange(0, 0);
    auto* seekStyle = new SeekBarStyle;
    seekStyle->setParent(position_);
    position_->setStyle(seekStyle);

    screen_->addWidget(video_);
    screen_->addWidget(posterScreen_);
    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(4, 0, 4, 0);
    controls->addWidget(play_);
    controls->addWidget(position_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(screen_, 1);
    layout->addLayout(controls);

    connect(play_, &QToolButton::clicked, this, &ProxyPlayer::togglePlay);
    // Every move of the bar by the user, a click as well as a drag, seeks; the player's own
    // progress sets the value without an action.
    connect(position_, &QSlider::actionTriggered, this, [this] {
        if (player_)
            player_->setPosition(position_->sliderPosition());
    });
    updateControls();
}

// The players go before the video widget whose sink they draw into: children are destroyed in the
// order they were made, which would leave a player, and one replaced but not yet deleted, pointing
// at a sink already gone.
ProxyPlayer::~ProxyPlayer()
{
    player_ = nullptr;
    qDeleteAll(findChildren<QMediaPlayer*>(Qt::FindDirectChildrenOnly));
}

QUrl ProxyPlayer::url() const
{
    return player_ ? player_->source() : QUrl();
}

bool ProxyPlayer::showsPoster() const
{
    return screen_->currentWidget() == posterScreen_;
}

void ProxyPlayer::setUrl(const QUrl& url, const std::optional<QString>& poster, const QSize& frame)
{
    frame_ = frame;
    placePoster();
    // A player whose source went missing is replaced even for the same file.
    if (player_ && !player_->source().isEmpty() && player_->source() == url)
        return;
    if (player_) {
        player_->pause();
        player_->deleteLater();   // with its audio output
    }
    player_ = new QMediaPlayer(this);
    audio_ = new QAudioOutput(player_);
    player_->setAudioOutput(audio_);
    player_->setVideoOutput(video_);
    player_->setSource(url);
    poster_->setPath(poster);
    screen_->setCurrentWidget(poster ? posterScreen_ : static_cast<QWidget*>(video_));
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this, url](QMediaPlayer::PlaybackState state) {
        if (state == QMediaPlayer::PlayingState) {
            screen_->setCurrentWidget(video_);
            qCInfo(logViews, "player plays %s", qUtf8Printable(url.fileName()));
        }
        updateControls();
    });
    connect(player_, &QMediaPlayer::errorOccurred, this, [url](QMediaPlayer::Error, const QString& reason) {
        qCWarning(logViews, "player cannot play %s: %s", qUtf8Printable(url.fileName()), qUtf8Printable(reason));
    });
    connect(player_, &QMediaPlayer::durationChanged, this, [this](qint64 ms) { position_->setRange(0, int(ms)); });
    connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
        if (!position_->isSliderDown())
            position_->setValue(int(ms));
    });
    position_->setRange(0, 0);
    updateControls();
}

void ProxyPlayer::togglePlay()
{
    if (!player_)
        return;
    if (player_->playbackState() == QMediaPlayer::PlayingState)
        player_->pause();
    else
        player_->play();
}

void ProxyPlayer::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateControls();
}

bool ProxyPlayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == posterScreen_ && event->type() == QEvent::Resize)
        placePoster();
    return QWidget::eventFilter(watched, event);
}

void ProxyPlayer::placePoster()
{
    poster_->setGeometry(posterRect(posterScreen_->size(), frame_));
}

void ProxyPlayer::updateControls()
{
    const bool playing = player_ && player_->playbackState() == QMediaPlayer::PlayingState;
    play_->setIcon(Icons::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                               palette().color(QPalette::WindowText)));
    play_->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    play_->setAccessibleName(play_->toolTip());
}
