#pragma once
#include <QObject>
#include <QString>

class QAudioOutput;
class QMediaPlayer;

// The preview's media player. It answers with the play-state codes the preview
// waits on, starts playing as soon as it is given a file, and takes its volume
// on a 0 to 100 scale.
//
// It keeps its own state rather than reading Qt's: after a media error Qt's
// player still reports "playing", and stopping it then blocks for about a
// second. An error therefore counts as the end of playback, and the errored
// player is dropped instead of being stopped.
class PreviewPlayer : public QObject {
    Q_OBJECT
public:
    enum PlayState { Undefined = 0, Stopped = 1, Playing = 3, MediaEnded = 8, Transitioning = 9, Ready = 10 };

    explicit PreviewPlayer(QObject* parent = nullptr);
    ~PreviewPlayer() override;

    int playState() const { return state_; }

    // Opens the file and starts playing it.
    void setUrl(const QString& path);
    QString url() const { return path_; }
    void play();
    void stop();
    // Lets go of the file; the state becomes undefined.
    void close();

    int volume() const { return volume_; }
    void setVolume(int volume);

signals:
    void playStateChanged(int state);

private:
    void setState(int state);
    void followMedia();
    void endOnError();
    void releasePlayer();

    void applyVolume();

    // Made for each file and dropped when it is closed, so no state of one
    // playback (an error above all) reaches the next.
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* output_ = nullptr;  // owned by player_
    bool wanted_ = false;             // playing was asked for and has not ended
    bool errored_ = false;
    QString path_;
    int state_ = Undefined;
    int volume_ = 50;
};
