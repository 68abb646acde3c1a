/*
 * Wraps a Qt media player and reports its own play-state codes, emitted only when they change.
 * setUrl() builds a fresh player and audio output for each file and starts playing at once;
 * followMedia() turns Qt's status and playback signals into those codes, but only while playing is
 * wanted. A media error ends playback once and marks the player errored, so stop() leaves Qt's
 * player alone and releasePlayer() simply deletes it.
 */
#include "preview/previewplayer.h"

#include <QAudio>
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <algorithm>

PreviewPlayer::PreviewPlayer(QObject* parent) : QObject(parent) {}

PreviewPlayer::~PreviewPlayer() { releasePlayer(); }

void PreviewPlayer::setUrl(const QString& path)
{
    // The previous file's player goes first, along with its errored flag and connections, so
    // nothing of it reaches this playback.
    releasePlayer();
    path_ = path;
    player_ = new QMediaPlayer(this);
    output_ = new QAudioOutput(player_);
    player_->setAudioOutput(output_);
    applyVolume();
    connect(player_, &QMediaPlayer::playbackStateChanged, this, &PreviewPlayer::followMedia);
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, &PreviewPlayer::followMedia);
    connect(player_, &QMediaPlayer::errorOccurred, this, &PreviewPlayer::endOnError);
    player_->setSource(QUrl::fromLocalFile(path));
    play();
}

void PreviewPlayer::play()
{
    if (!player_ || errored_)
        return;
    wanted_ = true;
    player_->play();
    // Reads the state now instead of waiting for Qt's next signal.
    followMedia();
}

void PreviewPlayer::stop()
{
    wanted_ = false;
    if (!player_)
        return;
    if (!errored_)
        player_->stop();
    // Reported as Stopped even after an error, without calling into Qt's player.
    setState(Stopped);
}

void PreviewPlayer::close()
{
    wanted_ = false;
    releasePlayer();
    path_.clear();
    setState(Undefined);
}

void PreviewPlayer::setVolume(int volume)
{
    volume_ = std::clamp(volume, 0, 100);
    applyVolume();
}

void PreviewPlayer::applyVolume()
{
    // The slider is heard as loudness; the output takes a linear factor.
    if (output_)
        output_->setVolume(float(QAudio::convertVolume(volume_ / 100.0, QAudio::LogarithmicVolumeScale,
                                                       QAudio::LinearVolumeScale)));
}

void PreviewPlayer::followMedia()
{
    // After stop() or close(), wanted_ is false, so the StoppedState Qt then reports is not taken
    // as MediaEnded.
    if (!wanted_ || errored_)
        return;
    const QMediaPlayer::MediaStatus status = player_->mediaStatus();
    if (status == QMediaPlayer::InvalidMedia) {
        endOnError();
        return;
    }
    const QMediaPlayer::PlaybackState playback = player_->playbackState();
    if (status == QMediaPlayer::EndOfMedia || playback == QMediaPlayer::StoppedState) {
        // A stop that was not asked for is the media coming to its end.
        wanted_ = false;
        setState(MediaEnded);
        return;
    }
    if (playback == QMediaPlayer::PlayingState)
        setState(status == QMediaPlayer::LoadingMedia ? Transitioning : Playing);
}

void PreviewPlayer::endOnError()
{
    // A second error, or InvalidMedia after an error, emits nothing more.
    if (errored_)
        return;
    errored_ = true;
    wanted_ = false;
    setState(MediaEnded);
}

void PreviewPlayer::releasePlayer()
{
    if (!player_)
        return;
    // Disconnected first, so the player being deleted cannot call followMedia() or endOnError().
    disconnect(player_, nullptr, this, nullptr);
    // An errored player is not stopped (that blocks); deleting it is immediate.
    delete player_;
    player_ = nullptr;
    output_ = nullptr;
    errored_ = false;
}

void PreviewPlayer::setState(int state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit playStateChanged(state);
}
