/*
 * Maps each SoundEngine to its text and back; reading compares against SoundEngineText itself, so
 * both directions share one spelling.
 */
#include "engine/soundengine.h"

QString SoundEngineText(SoundEngine engine)
{
    switch (engine) {
    case SoundEngine::Finer:
        return QStringLiteral("finer");
    case SoundEngine::Voice:
        return QStringLiteral("voice");
    case SoundEngine::Fast:
        break;
    }
    // Reached by Fast and by any value outside the enum.
    return QStringLiteral("fast");
}

SoundEngine SoundEngineFromText(const QString& text)
{
    for (const SoundEngine engine : {SoundEngine::Finer, SoundEngine::Voice})
        if (text == SoundEngineText(engine))
            return engine;
    return SoundEngine::Fast;
}
