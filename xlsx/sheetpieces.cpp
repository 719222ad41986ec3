// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/sheetpieces.h"

#include "xlsx/griddata.h"
#include "xlsx/gridreader.h"
#include "xlsx/sheetparser.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace xlsx {

namespace {

constexpr std::string_view kRowEnd = "</row>";

struct Piece
{
    enum class State
    {
        Waiting, // may be parsed by whoever comes first
        Parsing,
        Parsed,
        Refused, // its parse failed or could not be vouched for
        Taken    // read by the calling thread as part of the stream
    };

    std::string bytes;
    std::uint64_t offset = 0;
    bool cut = false;       // ends just after a row end tag
    bool speculate = false; // starts just after one, so it may be parsed on its own
    State state = State::Waiting;
    std::unique_ptr<PieceJoiner::Piece> parsed;
    RowBoundary end;
};

// A grid's pieces: each one's cells in a grid of its own.
class GridJoiner final : public PieceJoiner
{
public:
    explicit GridJoiner(GridSink &sink) : m_sink(sink) {}

    SheetSink &sheetSink() override { return m_sink; }
    std::unique_ptr<Piece> piece() override
    {
        auto piece = std::make_unique<GridPiece>();
        piece->gridSink = m_sink.pieceSink(piece->grid);
        return piece;
    }
    bool join(Piece &piece) override
    {
        auto &grid = static_cast<GridPiece &>(piece);
        return m_sink.join(grid.grid, *grid.gridSink);
    }

private:
    struct GridPiece final : Piece
    {
        GridData grid;
        std::unique_ptr<GridSink> gridSink;
        SheetSink &sink() override { return *gridSink; }
    };

    GridSink &m_sink;
};

class Pipeline
{
public:
    Pipeline(std::unique_ptr<ByteSource> source, const std::string &part, PieceJoiner &joiner,
             PieceOptions options)
        : m_source(std::move(source)), m_part(part), m_joiner(joiner), m_sink(joiner.sheetSink()),
          m_options(options)
    {
        unsigned helpers = m_options.helpers;
        if (helpers == 0)
            helpers = std::clamp(std::thread::hardware_concurrency(), 2u, 5u) - 1;
        // Enough for every helper to have one piece ahead of the joins, and no more: pieces
        // waiting are memory the read holds beyond the grid.
        m_ahead = helpers + 2;
        // With fewer threads than asked for, this one parses what the others leave; with none,
        // it reads the sheet alone.
        try {
            m_threads.emplace_back([this] { unpack(); });
            for (unsigned i = 0; i < helpers; ++i)
                m_threads.emplace_back([this] { help(); });
        } catch (const std::system_error &) {
        }
    }

    ~Pipeline()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_space.notify_all();
        m_work.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }

    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    void run()
    {
        if (m_threads.empty()) {
            parseSheet(*m_source, m_part, m_sink);
            return;
        }
        RowBoundary at;
        bool serial = true;
        for (;;) {
            if (serial) {
                Feed feed(*this);
                if (!parseSheetUntil(feed, m_part, m_sink, at,
                                     [&](std::uint64_t end) { return feed.atCut(end); }))
                    return;
                serial = false;
                continue;
            }
            std::shared_ptr<Piece> piece = nextPiece();
            if (!piece || !piece->speculate) {
                serial = true;
                continue;
            }
            bool parseHere = false;
            {
                std::unique_lock lock(m_mutex);
                if (piece->state == Piece::State::Waiting) {
                    piece->state = Piece::State::Parsing;
                    parseHere = true;
                }
            }
            if (parseHere)
                parse(*piece);
            else
                helpUntilParsed(*piece);
            if (piece->state == Piece::State::Parsed && m_joiner.join(*piece->parsed)) {
                at.offset = piece->end.offset;
                at.row = piece->end.row;
                at.nextColumn = piece->end.nextColumn;
                popPiece();
                continue;
            }
            // The calling thread reads it from the boundary before it, as the stream.
            serial = true;
        }
    }

private:
    // The pieces in order, as one stream, for the calling thread's parse.
    class Feed final : public ByteSource
    {
    public:
        explicit Feed(Pipeline &pipeline) : m_pipeline(pipeline) {}

        std::size_t read(char *buffer, std::size_t size) override
        {
            while (m_piece == nullptr || m_used == m_piece->bytes.size()) {
                if (m_piece)
                    m_pipeline.popPiece();
                m_piece = m_pipeline.nextPiece();
                m_used = 0;
                if (!m_piece)
                    return 0;
                // A helper parsing it holds its bytes until it is done.
                std::unique_lock lock(m_pipeline.m_mutex);
                m_pipeline.m_done.wait(lock, [&] { return m_piece->state != Piece::State::Parsing; });
                if (m_piece->state == Piece::State::Waiting)
                    m_piece->state = Piece::State::Taken;
            }
            const std::size_t n = std::min(size, m_piece->bytes.size() - m_used);
            std::copy_n(m_piece->bytes.data() + m_used, n, buffer);
            m_used += n;
            m_handedEnd = m_piece->offset + m_used;
            return n;
        }

        // Whether the parse stands at the end of all it was handed, and that is where a piece
        // was cut: the next one was made to be parsed on its own from there.
        bool atCut(std::uint64_t end)
        {
            if (!m_piece || end != m_handedEnd || m_used != m_piece->bytes.size() || !m_piece->cut)
                return false;
            m_pipeline.popPiece();
            m_piece = nullptr;
            return true;
        }

    private:
        Pipeline &m_pipeline;
        std::shared_ptr<Piece> m_piece;
        std::size_t m_used = 0;
        std::uint64_t m_handedEnd = 0;
    };

    // The first piece not yet joined or read, waiting for it to be unpacked; null at the end of
    // the part. Rethrows a failure to unpack once every piece before it is used.
    std::shared_ptr<Piece> nextPiece()
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return !m_pieces.empty() || m_unpacked; });
        if (!m_pieces.empty())
            return m_pieces.front();
        if (m_unpackError)
            std::rethrow_exception(m_unpackError);
        return nullptr;
    }

    void popPiece()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_pieces.pop_front();
        }
        m_space.notify_one();
    }

    // The first waiting piece that may be parsed on its own, claimed; null when there is none.
    std::shared_ptr<Piece> claimLocked()
    {
        for (const auto &p : m_pieces) {
            if (p->speculate && p->state == Piece::State::Waiting) {
                p->state = Piece::State::Parsing;
                return p;
            }
        }
        return nullptr;
    }

    // While a helper parses the piece the join waits for, this thread parses later ones.
    void helpUntilParsed(const Piece &piece)
    {
        for (;;) {
            std::shared_ptr<Piece> other;
            {
                std::unique_lock lock(m_mutex);
                if (piece.state != Piece::State::Parsing)
                    return;
                other = claimLocked();
                if (!other) {
                    m_done.wait(lock, [&] { return piece.state != Piece::State::Parsing; });
                    return;
                }
            }
            parse(*other);
        }
    }

    void parse(Piece &piece)
    {
        bool parsed = false;
        try {
            piece.parsed = m_joiner.piece();
            piece.end = parseRowPiece(piece.bytes, piece.offset, m_part, piece.parsed->sink());
            parsed = true;
        } catch (...) {
            // Whatever went wrong is found again, and reported, where the stream reaches it.
        }
        {
            const std::lock_guard lock(m_mutex);
            piece.state = parsed ? Piece::State::Parsed : Piece::State::Refused;
            if (!parsed)
                piece.parsed.reset();
        }
        m_done.notify_all();
    }

    void help()
    {
        for (;;) {
            std::shared_ptr<Piece> piece;
            {
                std::unique_lock lock(m_mutex);
                m_work.wait(lock, [&] {
                    if (m_stop)
                        return true;
                    piece = claimLocked();
                    return piece != nullptr || m_unpacked;
                });
                if (!piece)
                    return;
            }
            parse(*piece);
        }
    }

    void unpack()
    {
        std::string carried;
        std::uint64_t offset = 0;
        bool previousCut = false;
        std::exception_ptr error;
        bool end = false;
        while (!end) {
            {
                std::unique_lock lock(m_mutex);
                m_space.wait(lock, [&] { return m_stop || m_pieces.size() < m_ahead; });
                if (m_stop)
                    return;
            }
            auto piece = std::make_shared<Piece>();
            std::string &bytes = piece->bytes;
            bytes.swap(carried);
            const std::size_t want = m_options.pieceBytes;
            try {
                while (bytes.size() < want) {
                    const std::size_t had = bytes.size();
                    bytes.resize(std::max(want, had + (64u << 10)));
                    const std::size_t n = m_source->read(bytes.data() + had, bytes.size() - had);
                    bytes.resize(had + n);
                    if (n == 0) {
                        end = true;
                        break;
                    }
                }
            } catch (...) {
                error = std::current_exception();
                end = true;
            }
            const std::size_t rowEnd = end ? std::string::npos : std::string_view(bytes).rfind(kRowEnd);
            if (rowEnd != std::string::npos) {
                const std::size_t cut = rowEnd + kRowEnd.size();
                carried.assign(bytes, cut);
                bytes.resize(cut);
                piece->cut = true;
            }
            piece->offset = offset;
            piece->speculate = previousCut;
            previousCut = piece->cut;
            offset += bytes.size();
            {
                const std::lock_guard lock(m_mutex);
                if (!bytes.empty())
                    m_pieces.push_back(std::move(piece));
                if (end) {
                    m_unpackError = error;
                    m_unpacked = true;
                }
            }
            if (end)
                m_work.notify_all();
            else
                m_work.notify_one();
            m_done.notify_all();
        }
    }

    std::unique_ptr<ByteSource> m_source;
    const std::string &m_part;
    PieceJoiner &m_joiner;
    SheetSink &m_sink;
    PieceOptions m_options;
    std::size_t m_ahead = 4;

    std::mutex m_mutex;
    std::condition_variable m_space;             // the unpacking thread waits for room
    std::condition_variable m_work;              // helpers wait for pieces to parse
    std::condition_variable m_done;              // the joining thread waits for pieces and their parses
    std::deque<std::shared_ptr<Piece>> m_pieces; // unpacked, not yet joined or read
    bool m_unpacked = false;
    std::exception_ptr m_unpackError;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

} // namespace

void parseSheetInPieces(std::unique_ptr<ByteSource> source, const std::string &part, GridSink &sink,
                        PieceOptions options)
{
    GridJoiner joiner(sink);
    parseSheetInPieces(std::move(source), part, joiner, options);
}

void parseSheetInPieces(std::unique_ptr<ByteSource> source, const std::string &part, PieceJoiner &joiner,
                        PieceOptions options)
{
    Pipeline pipeline(std::move(source), part, joiner, options);
    pipeline.run();
}

} // namespace xlsx
