#include "compiler/llvm-changes/codegen/vexa_llx_sylmark_listing.h"

#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#include <llvm/ADT/StringExtras.h>
#include <llvm/MC/MCAsmInfo.h>

#include <algorithm>

namespace vexa {

namespace {

enum TokKind { TokEnd, TokEos, TokIdent, TokInteger, TokString, TokColon, TokComma, TokOther };

struct Tok {
    TokKind Kind;
    size_t Pos;
    size_t Len;
};

bool pIsSpace(char C)
{
    return C == ' ' || C == '\t' || C == '\r' || C == '\f' || C == '\v';
}

bool pIsIdentStart(char C)
{
    return llvm::isAlpha(C) || C == '_' || C == '.' || C == '$';
}

bool pIsIdentChar(char C)
{
    return llvm::isAlnum(C) || C == '_' || C == '.' || C == '$' || C == '@' || C == '?';
}

// The lexical view of a listing: enough of LLVM's to find statements,
// labels and the byte columns; everything else is copied as it stands.
class ListingLexer {
  public:
    ListingLexer(llvm::StringRef Text, const llvm::MCAsmInfo &MAI)
        : Text(Text), Comment(MAI.getCommentString()),
          Separator(MAI.getSeparatorString() ? MAI.getSeparatorString() : "")
    {
    }

    llvm::StringRef text(const Tok &T) const { return Text.substr(T.Pos, T.Len); }

    // The token at or after Pos; Pairs lexes a digit-initial number as a
    // byte pair.
    Tok lex(size_t Pos, bool Pairs) const
    {
        size_t P = pSkipBlank(Pos);
        if (P >= Text.size())
            return {TokEnd, Text.size(), 0};
        char C = Text[P];
        if (C == '\n')
            return {TokEos, P, 1};
        if (!Separator.empty() && Text.substr(P).startswith(Separator))
            return {TokEos, P, Separator.size()};
        if (llvm::isDigit(C))
            return pLexDigit(P, Pairs);
        if (pIsIdentStart(C)) {
            size_t Q = P + 1;
            while (Q < Text.size() && pIsIdentChar(Text[Q]))
                ++Q;
            return {TokIdent, P, Q - P};
        }
        if (C == '"') {
            size_t Q = P + 1;
            while (Q < Text.size() && Text[Q] != '"' && Text[Q] != '\n')
                Q += (Text[Q] == '\\' && Q + 1 < Text.size() && Text[Q + 1] != '\n') ? 2 : 1;
            if (Q < Text.size() && Text[Q] == '"')
                ++Q;
            return {TokString, P, Q - P};
        }
        if (C == ':')
            return {TokColon, P, 1};
        if (C == ',')
            return {TokComma, P, 1};
        return {TokOther, P, 1};
    }

  private:
    bool pAtComment(size_t P) const
    {
        llvm::StringRef Rest = Text.substr(P);
        return (!Comment.empty() && Rest.startswith(Comment)) || Rest.startswith("//");
    }

    size_t pSkipBlank(size_t P) const
    {
        while (P < Text.size()) {
            if (pIsSpace(Text[P])) {
                ++P;
            } else if (Text.substr(P).startswith("/*")) {
                size_t End = Text.find("*/", P + 2);
                P = End == llvm::StringRef::npos ? Text.size() : End + 2;
            } else if (pAtComment(P)) {
                size_t End = Text.find('\n', P);
                P = End == llvm::StringRef::npos ? Text.size() : End;
            } else {
                break;
            }
        }
        return P;
    }

    Tok pLexDigit(size_t P, bool Pairs) const
    {
        // A digit-initial word directly followed by a colon is a label name;
        // a single digit before the colon stays a directional label.
        size_t Q = P + 1;
        while (Q < Text.size() && !pIsSpace(Text[Q]) && Text[Q] != '@' && Text[Q] != '\n' && Text[Q] != ':' &&
               !pAtComment(Q))
            ++Q;
        if (Q < Text.size() && Text[Q] == ':' && Q > P + 1)
            return {TokIdent, P, Q - P};
        if (Pairs)
            return {TokInteger, P, vexa_lex_sylmark_pair(Text.substr(P)).Length};
        Q = P + 1;
        while (Q < Text.size() && llvm::isAlnum(Text[Q]))
            ++Q;
        return {TokInteger, P, Q - P};
    }

    llvm::StringRef Text;
    llvm::StringRef Comment;
    llvm::StringRef Separator;
};

struct Edit {
    size_t Pos;
    size_t Len;
    std::string Replacement;
};

class ListingReader {
  public:
    ListingReader(llvm::StringRef Text, const llvm::MCAsmInfo &MAI, std::vector<SylmarkListingDiag> &Diags)
        : Text(Text), L(Text, MAI), Diags(Diags)
    {
    }

    bool run()
    {
        bool Failed = false;
        Cur = L.lex(0, false);
        while (Cur.Kind != TokEnd) {
            Pending.clear();
            if (parseStatement()) {
                Failed = true;
                pEatToEndOfStatement();
            } else {
                Edits.insert(Edits.end(), Pending.begin(), Pending.end());
            }
        }
        return Failed;
    }

    std::string output() const
    {
        std::string Out;
        Out.reserve(Text.size());
        size_t At = 0;
        for (const Edit &E : Edits) {
            Out.append(Text.data() + At, E.Pos - At);
            Out += E.Replacement;
            At = E.Pos + E.Len;
        }
        Out.append(Text.data() + At, Text.size() - At);
        return Out;
    }

  private:
    // Checks N byte tokens from the current one and drops them; a token
    // that has two characters of which neither is a hexadecimal digit
    // counts without being consumed. True after an error.
    bool parseHexByteTokens(unsigned N)
    {
        for (unsigned I = 0;; ++I) {
            if (I == N) {
                if (pIsHexByte(Cur))
                    return pError(Cur, "invalid hex encoding - too many hex tokens in the statement");
                return false;
            }
            llvm::StringRef S = L.text(Cur);
            if (S.size() != 2)
                return pError(Cur, "invalid hex token");
            bool First = llvm::isHexDigit(S[0]);
            bool Second = llvm::isHexDigit(S[1]);
            if (First && Second) {
                pDrop(Cur);
                pLex(true);
            } else if (First || Second) {
                return pError(Cur, "invalid hex token");
            }
        }
    }

    // One statement as LLVM's parser sees it; a label ends one, and what
    // follows it on the line is the next. True after an error.
    bool parseStatement()
    {
        if (Cur.Kind == TokEos) {
            pLexStatementStart();
            return false;
        }
        if (Cur.Kind == TokInteger) {
            if (pPeek().Kind == TokColon) {
                Tok Label = Cur;
                pLex(false);
                return pLabel(Label);
            }
            if (Cur.Len == 2 && parseHexByteTokens(8))
                return true;
            // The token after the bytes names the statement.
            if (Cur.Kind != TokEos && Cur.Kind != TokEnd)
                pLex(true);
            return pFinishStatement();
        }
        if (Cur.Kind == TokIdent || Cur.Kind == TokString) {
            Tok Next = pPeek();
            if (Next.Kind == TokColon) {
                Tok Label = Cur;
                pLex(false);
                return pLabel(Label);
            }
            if (Cur.Len == 2 && Next.Kind != TokEos && Next.Kind != TokEnd && Next.Kind != TokComma) {
                if (parseHexByteTokens(8))
                    return true;
                if (Cur.Kind == TokEos || Cur.Kind == TokEnd)
                    return pFinishStatement();
            }
            Tok Name = Cur;
            pLex(false);
            if (Cur.Kind == TokColon)
                return pLabel(Name);
            return pFinishStatement();
        }
        return pFinishStatement();
    }

    // The current token is the label's colon.
    bool pLabel(const Tok &Label)
    {
        if (Label.Kind == TokIdent && llvm::isDigit(Text[Label.Pos]))
            Pending.push_back({Label.Pos, Label.Len, "\"" + L.text(Label).str() + "\""});
        // The token after a label's colon is lexed as a byte pair.
        pLex(true);
        // The byte column begins only with a byte: a directive or a name
        // followed by a two-digit operand (".byte 12") is no listing.
        if (pIsHexByte(Cur)) {
            Tok Next = pPeek();
            if (pIsHexByte(Next)) {
                pDrop(Cur);
                pLex(true);
                if (parseHexByteTokens(7))
                    return true;
            }
        }
        if (Cur.Kind == TokEos)
            pLexStatementStart();
        return false;
    }

    bool pFinishStatement()
    {
        while (Cur.Kind != TokEos && Cur.Kind != TokEnd)
            pLex(false);
        if (Cur.Kind == TokEos)
            pLexStatementStart();
        return false;
    }

    void pEatToEndOfStatement() { pFinishStatement(); }

    bool pIsHexByte(const Tok &T) const
    {
        llvm::StringRef S = L.text(T);
        return S.size() == 2 && llvm::isHexDigit(S[0]) && llvm::isHexDigit(S[1]);
    }

    void pLex(bool Pairs) { Cur = L.lex(Cur.Pos + Cur.Len, Pairs); }
    void pLexStatementStart() { pLex(false); }
    Tok pPeek() const { return L.lex(Cur.Pos + Cur.Len, true); }
    void pDrop(const Tok &T) { Pending.push_back({T.Pos, T.Len, std::string()}); }

    bool pError(const Tok &T, const char *Message)
    {
        unsigned Line = 1;
        size_t LineStart = 0;
        for (size_t I = 0; I < T.Pos; ++I) {
            if (Text[I] == '\n') {
                ++Line;
                LineStart = I + 1;
            }
        }
        Diags.push_back({Line, static_cast<unsigned>(T.Pos - LineStart + 1), Message});
        return true;
    }

    llvm::StringRef Text;
    ListingLexer L;
    std::vector<SylmarkListingDiag> &Diags;
    Tok Cur = {TokEnd, 0, 0};
    std::vector<Edit> Pending;
    std::vector<Edit> Edits;
};

} // namespace

SylmarkPairToken vexa_lex_sylmark_pair(llvm::StringRef Text)
{
    if (Text.empty())
        return {0, 0};
    if (Text.size() >= 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
        size_t Q = 2;
        while (Q < Text.size() && llvm::isHexDigit(Text[Q]))
            ++Q;
        uint64_t Value = 0;
        if (Text.substr(2, Q - 2).getAsInteger(16, Value))
            Value = 0;
        return {Q, Value};
    }
    size_t Length = (Text.size() < 2 || Text[1] == '\n') ? 1 : 2;
    uint64_t Value = 0;
    for (size_t I = 0; I < Length && llvm::isHexDigit(Text[I]); ++I)
        Value = Value * 16 + llvm::hexDigitValue(Text[I]);
    return {Length, Value};
}

SylmarkListingStatus vexa_read_sylmark_listing(const llvm::Triple &T, const llvm::MCAsmInfo &MAI, llvm::StringRef Text,
                                               std::string &Out, std::vector<SylmarkListingDiag> &Diags)
{
    if (!triple::isSylmarkArch(T)) {
        Out = Text.str();
        return VEXA_SYLMARK_LISTING_OK;
    }
    ListingReader Reader(Text, MAI, Diags);
    bool Failed = Reader.run();
    Out = Reader.output();
    return Failed ? VEXA_SYLMARK_LISTING_INVALID : VEXA_SYLMARK_LISTING_OK;
}

} // namespace vexa
