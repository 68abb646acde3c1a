/*
 * Turns the raw argument bytes into a CommandLine. A Parser walks the arguments once and sends
 * each one to path, long-option or short-cluster handling. Both kinds of option are looked up in
 * one fixed table and funnelled through apply, which checks values and writes any error into
 * usageError; the first error stops the walk. After the walk, finish chooses the action with help
 * over version over convert, and rejects conversion-only options given without --convert. The
 * remaining functions return the fixed help, version and usage-error texts.
 */
#include "cli/commandline.h"

#include <QRegularExpression>

namespace {

enum class Option { Convert, Speed, Pitch, Engine, OutputDir, Jobs, Quiet, Verbose, Help, Version };

struct OptionName {
    Option option;
    QChar shortName;  // null: long name only
    QLatin1StringView longName;
    bool takesValue;
};

// Searched in order by findShort and findLong; each letter and each long name appears only once,
// so the first match is the only one.
constexpr OptionName Options[] = {
    {Option::Convert, QChar(), QLatin1StringView("convert"), false},
    {Option::Speed, u's', QLatin1StringView("speed"), true},
    {Option::Pitch, u'p', QLatin1StringView("pitch"), true},
    {Option::Engine, u'e', QLatin1StringView("engine"), true},
    {Option::OutputDir, u'o', QLatin1StringView("output-dir"), true},
    {Option::Jobs, u'j', QLatin1StringView("jobs"), true},
    {Option::Quiet, u'q', QLatin1StringView("quiet"), false},
    {Option::Verbose, QChar(), QLatin1StringView("verbose"), false},  // -v is --version
    {Option::Help, u'h', QLatin1StringView("help"), false},
    {Option::Version, u'v', QLatin1StringView("version"), false},
};

const OptionName* findShort(QChar name)
{
    // Entries with a null short name are skipped, so a long-only option never matches.
    for (const OptionName& o : Options)
        if (!o.shortName.isNull() && o.shortName == name)
            return &o;
    return nullptr;
}

const OptionName* findLong(QStringView name)
{
    // The match is exact and case-sensitive, with no abbreviations: "--spe" is unknown.
    for (const OptionName& o : Options)
        if (o.longName == name)
            return &o;
    return nullptr;
}

// A whole number in [minimum, maximum], or the reason it is not one.
std::optional<int> wholeNumber(const QString& spelled, const QString& value, int minimum, int maximum, QString& error)
{
    // Rejects empty values, spaces and decimals before conversion, so "" or "3.5" gets "is not a
    // whole number"; a leading sign is allowed.
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (!digits.match(value).hasMatch()) {
        error = QStringLiteral("%1: '%2' is not a whole number").arg(spelled, value);
        return std::nullopt;
    }
    bool fits = false;
    // Digits beyond the qlonglong range make toLongLong fail and are reported as out of range, as
    // "-s -11" is: "-s: -11 is out of range (-10..10)".
    const qlonglong number = value.toLongLong(&fits);
    if (!fits || number < minimum || number > maximum) {
        error = QStringLiteral("%1: %2 is out of range (%3..%4)").arg(spelled, value).arg(minimum).arg(maximum);
        return std::nullopt;
    }
    return int(number);
}

class Parser {
public:
    // Only a reference to the arguments is kept, so they must outlive the Parser. Jobs is set
    // before parsing so that -j can override it.
    Parser(const QList<QByteArray>& arguments, int defaultJobs) : arguments_(arguments)
    {
        line_.convert.jobs = defaultJobs;
    }

    CommandLine run()
    {
        bool optionsEnded = false;
        // next_ also advances in applyNextArgument when it takes a value. The loop ends at the
        // first usage error, so only that error is reported.
        for (next_ = 0; next_ < arguments_.size() && line_.usageError.isEmpty();) {
            const QByteArray& raw = arguments_[next_++];
            // A lone "-" and every argument after "--" are paths: ["-q", "--", "-x.mp3"] sets
            // quiet and adds the path "-x.mp3".
            if (optionsEnded || raw == "-" || !raw.startsWith('-')) {
                takePath(raw);
            } else if (raw == "--") {
                optionsEnded = true;
            } else if (raw.startsWith("--")) {
                takeLong(raw.mid(2));
            } else {
                takeShortCluster(raw.mid(1));
            }
        }
        finish();
        return line_;
    }

private:
    void takePath(const QByteArray& raw) { line_.paths.append(raw); }

    // --name or --name=value.
    void takeLong(const QByteArray& raw)
    {
        // The first '=' splits name from value: "--output-dir=a=b" gives the value "a=b", and
        // "--speed=" gives an empty value that fails the digit check.
        const qsizetype equals = raw.indexOf('=');
        const QString name = QString::fromUtf8(equals < 0 ? raw : raw.left(equals));
        const OptionName* option = findLong(name);
        const QString spelled = QStringLiteral("--") + name;
        if (!option) {
            line_.usageError = QStringLiteral("unknown option '%1'").arg(spelled);
            return;
        }
        if (!option->takesValue) {
            if (equals >= 0)
                line_.usageError = QStringLiteral("option '%1' takes no value").arg(spelled);
            else
                apply(*option, spelled, {});
            return;
        }
        if (equals >= 0)
            apply(*option, spelled, raw.mid(equals + 1));
        else
            applyNextArgument(*option, spelled);
    }

    // -q, -qv, -s3, -s 3, -qs 3. Option letters are ASCII, so the bytes after a
    // value-taking letter are its value as given.
    void takeShortCluster(const QByteArray& raw)
    {
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const char letter = raw[i];
            // A byte that is not above zero is not looked up, and the error then quotes the whole
            // argument decoded as UTF-8 rather than that lone byte.
            const OptionName* option = letter > 0 ? findShort(QChar::fromLatin1(letter)) : nullptr;
            if (!option) {
                const QString spelled = letter > 0 ? QStringLiteral("-") + QChar::fromLatin1(letter) : QString::fromUtf8("-" + raw);
                line_.usageError = QStringLiteral("unknown option '%1'").arg(spelled);
                return;
            }
            const QString spelled = QStringLiteral("-") + QChar::fromLatin1(letter);
            if (!option->takesValue) {
                apply(*option, spelled, {});
            } else {
                // The rest of the cluster is the value: "-qs3" sets quiet, then speed 3. A
                // trailing value-taking letter takes the next argument, and the return stops the
                // loop because the remaining bytes are used up.
                if (i + 1 < raw.size())
                    apply(*option, spelled, raw.mid(i + 1));
                else
                    applyNextArgument(*option, spelled);
                return;
            }
        }
    }

    void applyNextArgument(const OptionName& option, const QString& spelled)
    {
        if (next_ >= arguments_.size()) {
            line_.usageError = QStringLiteral("option '%1' needs a value").arg(spelled);
            return;
        }
        // The next argument is taken even if it starts with '-', so "-s -3" sets the speed to -3.
        apply(option, spelled, arguments_[next_++]);
    }

    void apply(const OptionName& option, const QString& spelled, const QByteArray& value)
    {
        ConvertOptions& convert = line_.convert;
        switch (option.option) {
        // Convert, Help and Version return before conversionOption_ is set, so only the other
        // options count as conversion options.
        case Option::Convert: convert_ = true; return;
        case Option::Help: help_ = true; return;
        case Option::Version: version_ = true; return;
        case Option::Speed: setNumber(convert.speed, spelled, value, -10, 10); break;
        case Option::Pitch: setNumber(convert.pitch, spelled, value, -120, 120); break;
        case Option::Engine: setEngine(convert.engine, spelled, QString::fromUtf8(value)); break;
        case Option::Jobs: setNumber(convert.jobs, spelled, value, 1, 64); break;
        case Option::OutputDir: convert.outputDir = value; break;
        case Option::Quiet: convert.quiet = true; break;
        case Option::Verbose: convert.verbose = true; break;
        }
        // The last such option wins, so finish names the last one given.
        conversionOption_ = spelled;
    }

    void setNumber(int& target, const QString& spelled, const QByteArray& value, int minimum, int maximum)
    {
        // On failure wholeNumber writes straight into usageError, which ends the argument loop and
        // leaves target unchanged.
        if (const std::optional<int> number = wholeNumber(spelled, QString::fromUtf8(value), minimum, maximum, line_.usageError))
            target = *number;
    }

    void setEngine(SoundEngine& target, const QString& spelled, const QString& value)
    {
        // Accepted only if the parsed engine's text spells the input exactly, so a value that
        // SoundEngineFromText maps to some other engine is rejected.
        const SoundEngine engine = SoundEngineFromText(value);
        if (SoundEngineText(engine) == value)
            target = engine;
        else
            line_.usageError = QStringLiteral("%1: '%2' is not fast, finer or voice").arg(spelled, value);
    }

    void finish()
    {
        // Keeps the first error untouched.
        if (!line_.usageError.isEmpty())
            return;
        // "--convert --help" gives Help, and "-h -s 3" gives Help without an error. "-s 3" alone
        // gives "option '-s' is used only with --convert". With no action and no option the action
        // stays Window.
        if (help_)
            line_.action = CommandLine::Action::Help;
        else if (version_)
            line_.action = CommandLine::Action::Version;
        else if (convert_)
            line_.action = CommandLine::Action::Convert;
        else if (!conversionOption_.isEmpty())
            line_.usageError = QStringLiteral("option '%1' is used only with --convert").arg(conversionOption_);
    }

    const QList<QByteArray>& arguments_;
    // The index of the next unread argument, shared by run and applyNextArgument.
    qsizetype next_ = 0;
    CommandLine line_;
    bool convert_ = false;
    bool help_ = false;
    bool version_ = false;
    QString conversionOption_;  // the last option given that means something only to --convert
};

} // namespace

CommandLine ParseCommandLine(const QList<QByteArray>& arguments, int defaultJobs)
{
    // The Parser is a temporary, so its reference to the arguments never outlives this call.
    return Parser(arguments, defaultJobs).run();
}

QString HelpText()
{
    // The ranges, letters and defaults written here must stay in step with the Options table and
    // the bounds used in apply.
    return QStringLiteral(
        "Usage: keltrune [FILE|FOLDER]...\n"
        "       keltrune --convert [OPTIONS] FILE|FOLDER...\n"
        "\n"
        "Changes the pitch and the tempo of MP3 files.\n"
        "\n"
        "Without --convert the window opens with the files and folders in its list,\n"
        "as if they had been dropped onto it.\n"
        "With --convert they are converted without a window (no display needed): a file\n"
        "is taken as given, a folder's MP3 files are found as \"Add All MP3 File(s) In\n"
        "Folder\" finds them, and each result is written as NAME_recorded.mp3.\n"
        "\n"
        "Options:\n"
        "      --convert         convert without a window\n"
        "  -s, --speed N         -10..10, as the Speed slider (default 0)\n"
        "  -p, --pitch N         -120..120, as the Pitch slider, in tens of cents (default 0)\n"
        "  -e, --engine NAME     what stretches the sound: fast (SoX, the default), finer\n"
        "                        (Rubber Band's finer engine, several times slower) or\n"
        "                        voice (finer, keeping a voice's formants: for singing\n"
        "                        and speech, worse for instruments)\n"
        "  -o, --output-dir DIR  results into DIR (default: beside each input)\n"
        "  -j, --jobs N          conversions at once, 1..64 (default: the number of processors)\n"
        "  -q, --quiet           no progress lines; failures, warnings and the summary still shown\n"
        "      --verbose         also log each SoX run: its arguments, its exit and its last\n"
        "                        messages (for a bug report)\n"
        "  -h, --help            show this help and exit\n"
        "  -v, --version         show the version and exit\n"
        "\n"
        "Names beginning with \"-\" follow \"--\".\n"
        "Everything but --help and --version is written to standard error.\n"
        "\n"
        "Exit status: 0 all files converted; 1 one or more failed; 2 a usage error, or\n"
        "nothing to do. Stopped by SIGINT, SIGTERM or SIGHUP, it removes every partial\n"
        "file, keeps the finished results, and ends by that signal.\n");
}

QString VersionText()
{
    // KELTRUNE_VERSION must expand to a string literal, because it is joined to the neighbouring
    // literals at compile time.
    return QStringLiteral("keltrune " KELTRUNE_VERSION "\n");
}

QString UsageErrorText(const QString& error)
{
    // The error text comes from usageError without a line break; this adds the break and the hint
    // line.
    return QStringLiteral("keltrune: %1\nTry 'keltrune --help' for more information.\n").arg(error);
}
