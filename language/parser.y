/* LALR(1) grammar of the model language: the current syntax, the old
 * syntax and the property language in one grammar. The first token of a
 * parse is a start token chosen by the driver; it selects what the parse
 * reads. Every construct is handed to a VOSK::ParserBuilder bottom-up, each
 * callback preceded by the span it covers.
 *
 * The order of the token declarations is their numbering, which the lists of
 * expected tokens in syntax-error messages follow; the order of the rules is
 * the order in which reduce/reduce conflicts are decided. Keep both. */

%code requires {
#include <cstdint>
#include "language/common.h"
#include "language/position.h"
}

%code provides {
int vosk_lex();
}

%code {
#include <string>
#include <vector>

#include "language/builder.h"
#include "language/parser_state.h"
#include "language/scanner.h"

using VOSK::Constants::kind_t;
namespace K = VOSK::Constants;

#define YYMAXDEPTH 200
#define YYINITDEPTH 200

// A production's span runs from the start of its first symbol to the end
// of its last; an empty one is the empty span at the end of the symbol
// below it.
#define YYLLOC_DEFAULT(Current, Rhs, N)                                  \
    do {                                                                 \
        if (N) {                                                         \
            (Current).start = YYRHSLOC(Rhs, 1).start;                    \
            (Current).end = YYRHSLOC(Rhs, N).end;                        \
        } else {                                                         \
            (Current).start = (Current).end = YYRHSLOC(Rhs, 0).end;      \
        }                                                                \
    } while (0)

namespace
{
    // Every callback runs guarded: a TypeException becomes a diagnostic at
    // the span announced before it, and the production goes on.
    template <typename Call>
    void guarded(Call call)
    {
        VOSK::ParserBuilder* builder = scanner::builder();
        try {
            call(builder);
        } catch (VOSK::TypeException& e) {
            builder->handleError("%s", e.what());
        }
    }

    void vosk_error(const char* message) { reportParseError(message); }
}

#define CALL(callback) guarded([&](VOSK::ParserBuilder* b) { b->callback; })
#define SPAN(from, to) CALL(setPosition((from).start, (to).end))
}

%define api.prefix {vosk_}
%define api.location.type {VOSK::position_t}
%define parse.error custom
%locations

/* Two shift/reduce conflicts, both decided for the shift:
 * - 'A' followed by '[' in an expression: reducing 'A' to a name would make
 *   it an array to subscript; shifting begins the until forms A[ p U q ] and
 *   A[ p W q ]. 'A' has no precedence, so nothing else decides it.
 * - T_ELSE after the then-branch of an if: shifting gives the else to the
 *   nearest open if; reducing the empty else part would close that if. */
%expect 2

%initial-action {
    // The bottom entry of the stacks has no place in the text.
    @$ = VOSK::position_t();
    parserState::reset();
}

%union {
    int number;
    bool flag;
    VOSK::Constants::kind_t kind;
    const char* string;
    int openTemplate;   // the middle action that opened a template
}

/* A template whose body error recovery discards (or that an aborted parse
 * leaves open) is still closed: every procBegin gets its procEnd, so the
 * builder never keeps building into a template the text has left, and a
 * template refused inside another one's declarations does not keep the
 * outer one from ending. */
%destructor { SPAN(@$, @$); CALL(procEnd()); } <openTemplate>

/* Tokens, in their numbering order. */
%token T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR
%token T_ASSAND T_ASSXOR T_ASSLSHIFT T_ASSRSHIFT
%token T_EXCLAM T_INCREMENT T_DECREMENT
%token T_PLUS T_MINUS T_MULT T_DIV T_MIN T_MAX T_MOD
%token T_OR T_XOR T_LSHIFT T_RSHIFT
%token T_BOOL_AND T_BOOL_OR
%token T_KW_AND T_KW_OR T_KW_IMPLY T_KW_NOT
%token T_FORALL T_EXISTS
%token T_LT T_LEQ T_EQ T_NEQ T_GEQ T_GT
%token T_FOR T_WHILE T_DO T_BREAK T_CONTINUE T_SWITCH T_IF T_ELSE T_CASE T_DEFAULT T_RETURN
%token T_PRIORITY T_TYPEDEF T_STRUCT T_CONST T_OLDCONST
%token T_URGENT T_BROADCAST T_TRUE T_FALSE T_META
%token T_SYSTEM T_PROCESS T_STATE T_COMMIT T_INIT T_TRANS T_SELECT T_GUARD T_SYNC
%token T_ASSIGN T_BEFORE T_AFTER T_PROGRESS
%token T_ARROW T_UNCONTROL_ARROW
%token T_DEADLOCK
%token T_EF T_EG T_AF T_AG T_LEADSTO
%token T_CONTROL
%token T_ERROR
%token <string> T_ID T_TYPENAME
%token <number> T_NAT
%token T_BOOL T_INT T_CHAN T_CLOCK T_VOID T_SCALAR
%token T_NEW T_NEW_DECLARATION T_NEW_LOCAL_DECL T_NEW_INST T_NEW_SYSTEM T_NEW_PARAMETERS
%token T_NEW_INVARIANT T_NEW_GUARD T_NEW_SYNC T_NEW_ASSIGN T_NEW_SELECT
%token T_OLD T_OLD_DECLARATION T_OLD_LOCAL_DECL T_OLD_INST T_OLD_PARAMETERS
%token T_OLD_INVARIANT T_OLD_GUARD T_OLD_ASSIGN
%token T_PROPERTY T_EXPRESSION
%token 'A' 'U' 'W' '?' ':' '&'
%token UOPERATOR
%token '(' ')' '[' ']' '.' '\'' ';' ',' '{' '}' '\n'

/* Precedence, from the loosest to the tightest binding. Rules whose
 * operator is a nonterminal (assignments, prefix operators, quantifiers)
 * name their level with %prec. */
%left T_LEADSTO
%precedence T_EF T_EG T_AF T_AG T_FORALL T_EXISTS
%left T_KW_OR T_KW_IMPLY
%left T_KW_AND
%precedence T_KW_NOT
%right T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR T_ASSAND T_ASSXOR T_ASSLSHIFT T_ASSRSHIFT
%right '?' ':'
%left T_BOOL_OR
%left T_BOOL_AND
%left T_OR
%left T_XOR
%left '&'
%left T_EQ T_NEQ
%left T_LT T_LEQ T_GEQ T_GT
%left T_MIN T_MAX
%left T_LSHIFT T_RSHIFT
%left T_PLUS T_MINUS
%left T_MULT T_DIV T_MOD
%precedence UOPERATOR
%precedence T_INCREMENT T_DECREMENT '\'' '(' '[' '.'

%type <string> Id NonTypeId
%type <number> ParameterList FieldInitList FieldDeclList FieldDecl FieldDeclIdList
%type <number> TypePrefix ArgList OptionalInstanceParameterList
%type <flag> VarInit
%type <kind> AssignOp UnaryOp

%start Talvor

%%

Talvor:
        T_NEW XTA                               { SPAN(@2, @2); CALL(done()); }
        | T_NEW_DECLARATION Declarations
        | T_NEW_LOCAL_DECL ProcLocalDeclList
        | T_NEW_INST Declarations
        | T_NEW_SYSTEM XTA
        | T_NEW_PARAMETERS ParameterList
        | T_NEW_INVARIANT Expression
        | T_NEW_SELECT SelectList
        | T_NEW_GUARD Expression                { SPAN(@2, @2); CALL(procGuard()); }
        | T_NEW_SYNC SyncExpr
        | T_NEW_ASSIGN ExprList                 { SPAN(@2, @2); CALL(procUpdate()); }
        | T_OLD OldXTA                          { SPAN(@2, @2); CALL(done()); }
        | T_OLD_DECLARATION OldDeclaration
        | T_OLD_LOCAL_DECL OldVarDeclList
        | T_OLD_INST Instantiations
        | T_OLD_PARAMETERS OldProcParamList
        | T_OLD_INVARIANT OldInvariant
        | T_OLD_GUARD OldGuardList              { SPAN(@2, @2); CALL(procGuard()); }
        | T_OLD_ASSIGN ExprList                 { SPAN(@2, @2); CALL(procUpdate()); }
        | T_PROPERTY PropertyList
        | T_EXPRESSION Expression
        ;

XTA:
        Declarations System
        ;

/* Instantiations, the system line, priorities and progress measures. */

Instantiations:
        %empty
        | Instantiations Instantiation
        | error ';'
        ;

Instantiation:
        NonTypeId OptionalInstanceParameterList T_ASSIGNMENT NonTypeId '('
            { SPAN(@1, @4); CALL(instantiationBegin($1, $2, $4)); }
        ArgList ')' ';'
            { SPAN(@1, @9); CALL(instantiationEnd($1, $2, $4, $7)); }
        ;

OptionalInstanceParameterList:
        %empty                                  { $$ = 0; }
        | '(' ')'                               { $$ = 0; }
        | '(' ParameterList ')'                 { $$ = $2; }
        ;

System:
        SysDecl Progress
        ;

PriorityDecl:
        T_CHAN T_PRIORITY ChannelList ';'
        | T_CHAN T_PRIORITY error ';'
        ;

ChannelList:
        ChanElement                             { SPAN(@1, @1); CALL(beginChanPriority()); }
        | ChannelList ',' ChanElement           { SPAN(@1, @3); CALL(addChanPriority(',')); }
        | ChannelList T_LT ChanElement          { SPAN(@1, @3); CALL(addChanPriority('<')); }
        ;

ChanElement:
        ChanExpression
        | T_DEFAULT                             { SPAN(@1, @1); CALL(defaultChanPriority()); }
        ;

ChanExpression:
        NonTypeId                               { SPAN(@1, @1); CALL(exprId($1)); }
        | ChanExpression '[' Expression ']'     { SPAN(@1, @4); CALL(exprArray()); }
        ;

SysDecl:
        T_SYSTEM ProcessList ';'
        | T_SYSTEM error ';'
        ;

ProcessList:
        NonTypeId                               { SPAN(@1, @1); CALL(process($1)); }
        | ProcessList ',' NonTypeId             { SPAN(@3, @3); CALL(process($3)); }
        | ProcessList ProcLessThan NonTypeId    { SPAN(@3, @3); CALL(process($3)); }
        ;

ProcLessThan:
        T_LT                                    { SPAN(@1, @1); CALL(incProcPriority()); }
        ;

Progress:
        %empty
        | T_PROGRESS '{' ProgressMeasureList '}'
        ;

ProgressMeasureList:
        %empty
        | ProgressMeasureList Expression ':' Expression ';'
            { SPAN(@2, @4); CALL(declProgress(true)); }
        | ProgressMeasureList Expression ';'
            { SPAN(@2, @2); CALL(declProgress(false)); }
        ;

/* Declarations of the current syntax. */

Declarations:
        %empty
        | Declarations FunctionDecl
        | Declarations VariableDecl
        | Declarations TypeDecl
        | Declarations ProcDecl
        | Declarations BeforeUpdateDecl
        | Declarations AfterUpdateDecl
        | Declarations Instantiation
        | Declarations PriorityDecl
        | error ';'
        ;

BeforeUpdateDecl:
        T_BEFORE '{' ExprList '}'               { SPAN(@3, @3); CALL(beforeUpdate()); }
        ;

AfterUpdateDecl:
        T_AFTER '{' ExprList '}'                { SPAN(@3, @3); CALL(afterUpdate()); }
        ;

FunctionDecl:
        Type Id OptionalParameterList '{'
            { SPAN(@1, @2); CALL(declFuncBegin($2)); }
        BlockLocalDeclList StatementList '}'
            { SPAN(@8, @8); CALL(declFuncEnd()); }
        ;

OptionalParameterList:
        '(' ')'
        | '(' ParameterList ')'
        | '(' error ')'
        ;

ParameterList:
        Parameter                               { $$ = 1; }
        | ParameterList ',' Parameter           { $$ = $1 + 1; }
        ;

Parameter:
        Type '&' NonTypeId ArrayDecl            { SPAN(@1, @4); CALL(declParameter($3, true)); }
        | Type NonTypeId ArrayDecl              { SPAN(@1, @3); CALL(declParameter($2, false)); }
        ;

VariableDecl:
        Type DeclIdList ';'                     { SPAN(@1, @3); CALL(typePop()); }
        ;

DeclIdList:
        DeclId
        | DeclIdList ',' DeclId
        ;

DeclId:
        Id
            { SPAN(@1, @1); CALL(typeDuplicate()); }
        ArrayDecl VarInit
            { SPAN(@1, @4); CALL(declVar($1, $4)); }
        ;

VarInit:
        %empty                                  { $$ = false; }
        | T_ASSIGNMENT Initializer              { $$ = true; }
        ;

Initializer:
        Expression
        | '{' FieldInitList '}'                 { SPAN(@1, @3); CALL(declInitialieserList($2)); }
        ;

FieldInitList:
        FieldInit                               { $$ = 1; }
        | FieldInitList ',' FieldInit           { $$ = $1 + 1; }
        ;

FieldInit:
        Id ':' Initializer                      { SPAN(@1, @3); CALL(declFieldInit($1)); }
        | Initializer                           { SPAN(@1, @1); CALL(declFieldInit("")); }
        ;

/* Array suffixes. N counts the index types pushed by the suffixes still
 * open in the current suffix list; a list opened inside an index type
 * counts on its own. The middle action's value is the list's place on the
 * counter stack, so the list ends where it began even after recovery. */

ArrayDecl:
            { $<number>$ = parserState::openSuffixList(); }
        ArrayDecl2
            { parserState::closeSuffixList($<number>1); }
        ;

ArrayDecl2:
        %empty
        | '[' Expression ']' ArrayDecl2
            { SPAN(@1, @3); CALL(typeArrayOfSize(parserState::suffixCount())); }
        | '[' Type ']'
            { parserState::addIndexType(); }
        ArrayDecl2
            {
                SPAN(@1, @3);
                CALL(typeArrayOfType(parserState::suffixCount()));
                parserState::removeIndexType();
            }
        | '[' error ']' ArrayDecl2
        ;

TypeDecl:
        T_TYPEDEF Type TypeIdList ';'           { SPAN(@1, @4); CALL(typePop()); }
        | T_TYPEDEF error ';'
        ;

TypeIdList:
        TypeId
        | TypeIdList ',' TypeId
        ;

TypeId:
        Id
            { SPAN(@1, @1); CALL(typeDuplicate()); }
        ArrayDecl
            { SPAN(@1, @3); CALL(declTypeDef($1)); }
        ;

Type:
        T_TYPENAME                              { SPAN(@1, @1); CALL(typeName(0, $1)); }
        | TypePrefix T_TYPENAME                 { SPAN(@1, @2); CALL(typeName($1, $2)); }
        | T_STRUCT '{' FieldDeclList '}'        { SPAN(@1, @4); CALL(typeStruct(0, $3)); }
        | TypePrefix T_STRUCT '{' FieldDeclList '}'
                                                { SPAN(@1, @5); CALL(typeStruct($1, $4)); }
        | T_STRUCT '{' error '}'                { SPAN(@1, @4); CALL(typeStruct(0, 0)); }
        | TypePrefix T_STRUCT '{' error '}'     { SPAN(@1, @5); CALL(typeStruct(0, 0)); }
        | T_BOOL                                { SPAN(@1, @1); CALL(typeBool(0)); }
        | TypePrefix T_BOOL                     { SPAN(@1, @2); CALL(typeBool($1)); }
        | T_INT                                 { SPAN(@1, @1); CALL(typeInt(0)); }
        | TypePrefix T_INT                      { SPAN(@1, @2); CALL(typeInt($1)); }
        | T_INT '[' Expression ',' Expression ']'
                                                { SPAN(@1, @6); CALL(typeBoundedInt(0)); }
        | TypePrefix T_INT '[' Expression ',' Expression ']'
                                                { SPAN(@1, @7); CALL(typeBoundedInt($1)); }
        | T_CHAN                                { SPAN(@1, @1); CALL(typeChannel(0)); }
        | TypePrefix T_CHAN                     { SPAN(@1, @2); CALL(typeChannel($1)); }
        | T_CLOCK                               { SPAN(@1, @1); CALL(typeClock()); }
        | T_VOID                                { SPAN(@1, @1); CALL(typeVoid()); }
        | T_SCALAR '[' Expression ']'           { SPAN(@1, @4); CALL(typeScalar(0)); }
        | TypePrefix T_SCALAR '[' Expression ']'
                                                { SPAN(@1, @5); CALL(typeScalar($1)); }
        ;

Id:
        NonTypeId
        | T_TYPENAME
        ;

NonTypeId:
        T_ID
        | 'A'                                   { $$ = "A"; }
        | 'U'                                   { $$ = "U"; }
        | 'W'                                   { $$ = "W"; }
        ;

FieldDeclList:
        FieldDecl
        | FieldDeclList FieldDecl               { $$ = $1 + $2; }
        ;

FieldDecl:
        Type FieldDeclIdList ';'                { SPAN(@1, @3); CALL(typePop()); $$ = $2; }
        ;

FieldDeclIdList:
        FieldDeclId                             { $$ = 1; }
        | FieldDeclIdList ',' FieldDeclId       { $$ = $1 + 1; }
        ;

FieldDeclId:
        Id
            { SPAN(@1, @1); CALL(typeDuplicate()); }
        ArrayDecl
            { SPAN(@1, @3); CALL(structField($1)); }
        ;

TypePrefix:
        T_URGENT                                { $$ = 2; }
        | T_BROADCAST                           { $$ = 4; }
        | T_URGENT T_BROADCAST                  { $$ = 6; }
        | T_CONST                               { $$ = 1; }
        | T_META                                { $$ = 8; }
        ;

/* Templates of the current syntax. */

ProcDecl:
        T_PROCESS Id OptionalParameterList '{'
            <openTemplate>{ SPAN(@1, @4); CALL(procBegin($2)); $$ = 0; }
        ProcBody '}'
            { SPAN(@6, @7); CALL(procEnd()); (void)$5; }
        ;

ProcBody:
        ProcLocalDeclList States LocFlags Init Transitions
        ;

ProcLocalDeclList:
        %empty
        | ProcLocalDeclList FunctionDecl
        | ProcLocalDeclList VariableDecl
        | ProcLocalDeclList TypeDecl
        ;

States:
        T_STATE StateDeclList ';'
        | error ';'
        ;

StateDeclList:
        StateDecl
        | StateDeclList ',' StateDecl
        ;

StateDecl:
        NonTypeId                               { SPAN(@1, @1); CALL(procState($1, false)); }
        | NonTypeId '{' Expression '}'          { SPAN(@1, @4); CALL(procState($1, true)); }
        | NonTypeId '{' error '}'               { SPAN(@1, @4); CALL(procState($1, false)); }
        ;

Init:
        T_INIT NonTypeId ';'                    { SPAN(@1, @3); CALL(procStateInit($2)); }
        | error ';'
        ;

/* Edges. The short form names only its target and starts at the source of
 * the last complete edge. */

Transitions:
        %empty
        | T_TRANS TransitionList ';'
        | T_TRANS error ';'
        ;

TransitionList:
        Transition
        | TransitionList ',' TransitionOpt
        ;

Transition:
        NonTypeId T_ARROW NonTypeId '{'
            { SPAN(@1, @3); CALL(procEdgeBegin($1, $3, true)); }
        Select Guard Sync Assign '}'
            {
                parserState::setLastSource($1);
                SPAN(@1, @8);
                CALL(procEdgeEnd($1, $3));
            }
        | NonTypeId T_UNCONTROL_ARROW NonTypeId '{'
            { SPAN(@1, @3); CALL(procEdgeBegin($1, $3, false)); }
        Select Guard Sync Assign '}'
            {
                parserState::setLastSource($1);
                SPAN(@1, @8);
                CALL(procEdgeEnd($1, $3));
            }
        ;

TransitionOpt:
        T_ARROW NonTypeId '{'
            { SPAN(@1, @2); CALL(procEdgeBegin(parserState::lastSource(), $2, true)); }
        Select Guard Sync Assign '}'
            { SPAN(@1, @7); CALL(procEdgeEnd(parserState::lastSource(), $2)); }
        | T_UNCONTROL_ARROW NonTypeId '{'
            { SPAN(@1, @2); CALL(procEdgeBegin(parserState::lastSource(), $2, false)); }
        Select Guard Sync Assign '}'
            { SPAN(@1, @7); CALL(procEdgeEnd(parserState::lastSource(), $2)); }
        | Transition
        ;

Select:
        %empty
        | T_SELECT SelectList ';'
        ;

SelectList:
        Id ':' Type                             { SPAN(@1, @3); CALL(procSelect($1)); }
        | SelectList ',' Id ':' Type            { SPAN(@3, @5); CALL(procSelect($3)); }
        ;

Guard:
        %empty
        | T_GUARD Expression ';'                { SPAN(@2, @2); CALL(procGuard()); }
        | T_GUARD Expression error ';'          { SPAN(@2, @3); CALL(procGuard()); }
        | T_GUARD error ';'
        ;

Sync:
        %empty
        | T_SYNC SyncExpr ';'
        | T_SYNC error ';'
        ;

SyncExpr:
        Expression T_EXCLAM                     { SPAN(@1, @2); CALL(procSync(1)); }
        | Expression error T_EXCLAM             { SPAN(@1, @2); CALL(procSync(1)); }
        | Expression '?'                        { SPAN(@1, @2); CALL(procSync(0)); }
        | Expression error '?'                  { SPAN(@1, @2); CALL(procSync(0)); }
        ;

Assign:
        %empty
        | T_ASSIGN ExprList ';'                 { SPAN(@2, @2); CALL(procUpdate()); }
        | T_ASSIGN error ';'
        ;

LocFlags:
        %empty
        | LocFlags Commit
        | LocFlags Urgent
        ;

Commit:
        T_COMMIT CStateList ';'
        | T_COMMIT error ';'
        ;

Urgent:
        T_URGENT UStateList ';'
        | T_URGENT error ';'
        ;

CStateList:
        NonTypeId                               { SPAN(@1, @1); CALL(procStateCommit($1)); }
        | CStateList ',' NonTypeId              { SPAN(@1, @3); CALL(procStateCommit($3)); }
        ;

UStateList:
        NonTypeId                               { SPAN(@1, @1); CALL(procStateUrgent($1)); }
        | UStateList ',' NonTypeId              { SPAN(@1, @3); CALL(procStateUrgent($3)); }
        ;

/* Blocks and statements. */

Block:
        '{'
            { SPAN(@1, @1); CALL(blockBegin()); }
        BlockLocalDeclList StatementList '}'
            { SPAN(@2, @4); CALL(blockEnd()); }
        ;

BlockLocalDeclList:
        %empty
        | BlockLocalDeclList VariableDecl
        | BlockLocalDeclList TypeDecl
        ;

StatementList:
        %empty
        | StatementList Statement
        | StatementList error ';'
        ;

Statement:
        Block
        | ';'                                   { SPAN(@1, @1); CALL(emptyStatement()); }
        | Expression ';'                        { SPAN(@1, @2); CALL(exprStatement()); }
        | T_FOR '(' ExprList ';' ExprList ';' ExprList ')'
            { SPAN(@1, @8); CALL(forBegin()); }
        Statement
            { SPAN(@9, @9); CALL(forEnd()); }
        | T_FOR '(' Id ':' Type ')'
            { SPAN(@1, @6); CALL(iterationBegin($3)); }
        Statement
            { SPAN(@7, @7); CALL(iterationEnd($3)); }
        | T_FOR '(' error ')' Statement
        | T_WHILE '('
            { SPAN(@1, @2); CALL(whileBegin()); }
        ExprList ')' Statement
            { SPAN(@3, @4); CALL(whileEnd()); }
        | T_WHILE '(' error ')' Statement
        | T_DO
            { SPAN(@1, @1); CALL(doWhileBegin()); }
        Statement T_WHILE '(' ExprList ')' ';'
            { SPAN(@2, @7); CALL(doWhileEnd()); }
        | T_IF '('
            { SPAN(@1, @2); CALL(ifBegin()); }
        ExprList ')' Statement ElsePart
        | T_BREAK ';'                           { SPAN(@1, @2); CALL(breakStatement()); }
        | T_CONTINUE ';'                        { SPAN(@1, @2); CALL(continueStatement()); }
        | T_SWITCH '(' ExprList ')'
            { SPAN(@1, @4); CALL(switchStatement()); }
        '{' SwitchCaseList '}'
            { SPAN(@5, @7); CALL(switchEnd()); }
        | T_RETURN Expression ';'               { SPAN(@1, @3); CALL(returnStatement(true)); }
        | T_RETURN ';'                          { SPAN(@1, @2); CALL(returnStatement(false)); }
        ;

/* An else belongs to the nearest open if: the conflict between the empty
 * else part and the shift of T_ELSE is decided for the shift. */
ElsePart:
        %empty
            { CALL(setPosition(0, 0xFFFFFFFFu)); CALL(ifEnd(false)); }
        | T_ELSE
            { SPAN(@1, @1); CALL(ifElse()); }
        Statement
            { SPAN(@2, @2); CALL(ifEnd(true)); }
        ;

SwitchCaseList:
        SwitchCase
        | SwitchCaseList SwitchCase
        ;

SwitchCase:
        T_CASE Expression ':'
            { SPAN(@1, @3); CALL(caseBegin()); }
        StatementList
            { SPAN(@4, @4); CALL(caseEnd()); }
        | T_CASE error ':'
            { SPAN(@1, @3); CALL(caseBegin()); }
        StatementList
            { SPAN(@4, @4); CALL(caseEnd()); }
        | T_DEFAULT ':'
            { SPAN(@1, @2); CALL(defaultBegin()); }
        StatementList
            { SPAN(@3, @3); CALL(defaultEnd()); }
        | T_DEFAULT error ':'
            { SPAN(@1, @3); CALL(defaultBegin()); }
        StatementList
            { SPAN(@4, @4); CALL(defaultEnd()); }
        ;

/* Expressions. */

ExprList:
        Expression
        | ExprList ',' Expression               { SPAN(@1, @3); CALL(exprComma()); }
        ;

Expression:
        T_FALSE                                 { SPAN(@1, @1); CALL(exprFalse()); }
        | T_TRUE                                { SPAN(@1, @1); CALL(exprTrue()); }
        | T_NAT                                 { SPAN(@1, @1); CALL(exprNumber($1)); }
        | NonTypeId                             { SPAN(@1, @1); CALL(exprId($1)); }
        | Expression '('
            { SPAN(@1, @2); CALL(exprCallBegin()); }
        ArgList ')'
            { SPAN(@1, @5); CALL(exprCallEnd($4)); }
        | Expression '('
            { SPAN(@1, @2); CALL(exprCallBegin()); }
        error ')'
            { SPAN(@1, @5); CALL(exprCallEnd(0)); }
        | Expression '[' Expression ']'         { SPAN(@1, @4); CALL(exprArray()); }
        | Expression '[' error ']'              { SPAN(@1, @4); CALL(exprFalse()); }
        | '(' Expression ')'
        | '(' error ')'                         { SPAN(@1, @3); CALL(exprFalse()); }
        | Expression T_INCREMENT                { SPAN(@1, @2); CALL(exprPostIncrement()); }
        | T_INCREMENT Expression %prec UOPERATOR
                                                { SPAN(@1, @2); CALL(exprPreIncrement()); }
        | Expression T_DECREMENT                { SPAN(@1, @2); CALL(exprPostDecrement()); }
        | T_DECREMENT Expression %prec UOPERATOR
                                                { SPAN(@1, @2); CALL(exprPreDecrement()); }
        | UnaryOp Expression %prec UOPERATOR    { SPAN(@1, @2); CALL(exprUnary($1)); }
        | Expression T_LT Expression            { SPAN(@1, @3); CALL(exprBinary(K::LT)); }
        | Expression T_LEQ Expression           { SPAN(@1, @3); CALL(exprBinary(K::LE)); }
        | Expression T_EQ Expression            { SPAN(@1, @3); CALL(exprBinary(K::EQ)); }
        | Expression T_NEQ Expression           { SPAN(@1, @3); CALL(exprBinary(K::NEQ)); }
        | Expression T_GT Expression            { SPAN(@1, @3); CALL(exprBinary(K::GT)); }
        | Expression T_GEQ Expression           { SPAN(@1, @3); CALL(exprBinary(K::GE)); }
        | Expression T_PLUS Expression          { SPAN(@1, @3); CALL(exprBinary(K::PLUS)); }
        | Expression T_MINUS Expression         { SPAN(@1, @3); CALL(exprBinary(K::MINUS)); }
        | Expression T_MULT Expression          { SPAN(@1, @3); CALL(exprBinary(K::MULT)); }
        | Expression T_DIV Expression           { SPAN(@1, @3); CALL(exprBinary(K::DIV)); }
        | Expression T_MOD Expression           { SPAN(@1, @3); CALL(exprBinary(K::MOD)); }
        | Expression '&' Expression             { SPAN(@1, @3); CALL(exprBinary(K::BIT_AND)); }
        | Expression T_OR Expression            { SPAN(@1, @3); CALL(exprBinary(K::BIT_OR)); }
        | Expression T_XOR Expression           { SPAN(@1, @3); CALL(exprBinary(K::BIT_XOR)); }
        | Expression T_LSHIFT Expression        { SPAN(@1, @3); CALL(exprBinary(K::LEFT_SHIFT)); }
        | Expression T_RSHIFT Expression        { SPAN(@1, @3); CALL(exprBinary(K::RIGHT_SHIFT)); }
        | Expression T_BOOL_AND Expression      { SPAN(@1, @3); CALL(exprBinary(K::AND)); }
        | Expression T_BOOL_OR Expression       { SPAN(@1, @3); CALL(exprBinary(K::OR)); }
        | Expression '?' Expression ':' Expression
                                                { SPAN(@1, @5); CALL(exprInlineIf()); }
        | Expression '.' NonTypeId              { SPAN(@1, @3); CALL(exprDot($3)); }
        | Expression '\''                       { SPAN(@1, @2); CALL(exprUnary(K::RATE)); }
        | T_DEADLOCK                            { SPAN(@1, @1); CALL(exprDeadlock()); }
        | Expression T_KW_IMPLY
            { SPAN(@1, @1); CALL(exprUnary(K::NOT)); }
        Expression
            { SPAN(@3, @3); CALL(exprBinary(K::OR)); }
        | Expression T_KW_AND Expression        { SPAN(@1, @3); CALL(exprBinary(K::AND)); }
        | Expression T_KW_OR Expression         { SPAN(@1, @3); CALL(exprBinary(K::OR)); }
        | T_KW_NOT Expression                   { SPAN(@1, @2); CALL(exprUnary(K::NOT)); }
        | Expression T_MIN Expression           { SPAN(@1, @3); CALL(exprBinary(K::MIN)); }
        | Expression T_MAX Expression           { SPAN(@1, @3); CALL(exprBinary(K::MAX)); }
        | T_FORALL '(' Id ':' Type ')'
            { SPAN(@1, @6); CALL(exprForAllBegin($3)); }
        Expression %prec T_FORALL
            { SPAN(@1, @8); CALL(exprForAllEnd($3)); }
        | T_EXISTS '(' Id ':' Type ')'
            { SPAN(@1, @6); CALL(exprExistsBegin($3)); }
        Expression %prec T_EXISTS
            { SPAN(@1, @8); CALL(exprExistsEnd($3)); }
        | Assignment
        | T_AF Expression                       { SPAN(@1, @2); CALL(exprUnary(K::AF)); }
        | T_AG Expression                       { SPAN(@1, @2); CALL(exprUnary(K::AG)); }
        | T_EF Expression                       { SPAN(@1, @2); CALL(exprUnary(K::EF)); }
        | T_EG Expression                       { SPAN(@1, @2); CALL(exprUnary(K::EG)); }
        | Expression T_LEADSTO Expression       { SPAN(@1, @3); CALL(exprBinary(K::LEADSTO)); }
        | 'A' '[' Expression 'U' Expression ']' { SPAN(@1, @6); CALL(exprBinary(K::UNTIL)); }
        | 'A' '[' Expression 'W' Expression ']' { SPAN(@1, @6); CALL(exprBinary(K::WEAK_UNTIL)); }
        ;

Assignment:
        Expression AssignOp Expression %prec T_ASSIGNMENT
                                                { SPAN(@1, @3); CALL(exprAssignment($2)); }
        ;

AssignOp:
        T_ASSIGNMENT                            { $$ = K::ASSIGN; }
        | T_ASSPLUS                             { $$ = K::ASSIGN_PLUS; }
        | T_ASSMINUS                            { $$ = K::ASSIGN_MINUS; }
        | T_ASSDIV                              { $$ = K::ASSIGN_DIV; }
        | T_ASSMOD                              { $$ = K::ASSIGN_MOD; }
        | T_ASSMULT                             { $$ = K::ASSIGN_MULT; }
        | T_ASSAND                              { $$ = K::ASSIGN_AND; }
        | T_ASSOR                               { $$ = K::ASSIGN_OR; }
        | T_ASSXOR                              { $$ = K::ASSIGN_XOR; }
        | T_ASSLSHIFT                           { $$ = K::ASSIGN_LEFT_SHIFT; }
        | T_ASSRSHIFT                           { $$ = K::ASSIGN_RIGHT_SHIFT; }
        ;

UnaryOp:
        T_MINUS                                 { $$ = K::MINUS; }
        | T_PLUS                                { $$ = K::PLUS; }
        | T_EXCLAM                              { $$ = K::NOT; }
        ;

ArgList:
        %empty                                  { $$ = 0; }
        | Expression                            { $$ = 1; }
        | ArgList ',' Expression                { $$ = $1 + 1; }
        ;

/* The old syntax. */

OldXTA:
        OldDeclaration Instantiations System
        ;

OldDeclaration:
        %empty
        | OldDeclaration OldVarDecl
        | OldDeclaration OldProcDecl
        ;

OldVarDecl:
        VariableDecl
        | T_OLDCONST
            { SPAN(@1, @1); CALL(typeInt(1)); }
        OldConstDeclIdList ';'
            { SPAN(@1, @3); CALL(typePop()); }
        | T_OLDCONST error ';'
        ;

OldConstDeclIdList:
        OldConstDeclId
        | OldConstDeclIdList ',' OldConstDeclId
        ;

OldConstDeclId:
        NonTypeId
            { SPAN(@1, @1); CALL(typeDuplicate()); }
        ArrayDecl Initializer
            { SPAN(@1, @4); CALL(declVar($1, true)); }
        ;

OldProcDecl:
        T_PROCESS Id OldProcParams '{'
            <openTemplate>{ SPAN(@1, @4); CALL(procBegin($2)); $$ = 0; }
        OldProcBody '}'
            { SPAN(@5, @6); CALL(procEnd()); (void)$5; }
        | T_PROCESS Id OldProcParams error '{'
            <openTemplate>{ SPAN(@1, @5); CALL(procBegin($2)); $$ = 0; }
        OldProcBody '}'
            { SPAN(@6, @7); CALL(procEnd()); (void)$6; }
        | T_PROCESS Id error '{'
            <openTemplate>{ SPAN(@1, @4); CALL(procBegin($2)); $$ = 0; }
        OldProcBody '}'
            { SPAN(@5, @6); CALL(procEnd()); (void)$5; }
        | T_PROCESS error '{'
            <openTemplate>{ SPAN(@1, @3); CALL(procBegin("_")); $$ = 0; }
        OldProcBody '}'
            { SPAN(@4, @5); CALL(procEnd()); (void)$4; }
        | T_PROCESS Id '{'
            <openTemplate>{ SPAN(@1, @3); CALL(procBegin($2)); $$ = 0; }
        OldProcBody '}'
            { SPAN(@4, @5); CALL(procEnd()); (void)$4; }
        ;

OldProcParams:
        '(' ')'
        | '(' OldProcParamList ')'
        | '(' error ')'
        ;

OldProcParamList:
        OldProcParam                            { SPAN(@1, @1); CALL(typePop()); }
        | OldProcConstParam
        | OldProcParamList ';' OldProcParam     { SPAN(@1, @3); CALL(typePop()); }
        | OldProcParamList ';' OldProcConstParam
        ;

OldProcParam:
        Type
            { SPAN(@1, @1); CALL(typeDuplicate()); }
        NonTypeId ArrayDecl
            { SPAN(@1, @4); CALL(declParameter($3, true)); }
        | OldProcParam
            { SPAN(@1, @1); CALL(typeDuplicate()); }
        ',' NonTypeId ArrayDecl
            { SPAN(@1, @5); CALL(declParameter($4, true)); }
        ;

OldProcConstParam:
        T_OLDCONST
            { SPAN(@1, @1); CALL(typeInt(1)); }
        NonTypeId ArrayDecl
            { SPAN(@3, @4); CALL(declParameter($3, false)); }
        | OldProcConstParam ','
            { SPAN(@1, @1); CALL(typeInt(1)); }
        NonTypeId ArrayDecl
            { SPAN(@4, @5); CALL(declParameter($4, false)); }
        ;

OldProcBody:
        OldVarDeclList OldStates LocFlags Init OldTransitions
        ;

OldVarDeclList:
        %empty
        | OldVarDeclList OldVarDecl
        ;

OldStates:
        T_STATE OldStateDeclList ';'
        | error ';'
        ;

OldStateDeclList:
        OldStateDecl
        | OldStateDeclList ',' OldStateDecl
        ;

OldStateDecl:
        NonTypeId                               { SPAN(@1, @1); CALL(procState($1, false)); }
        | NonTypeId '{' OldInvariant '}'        { SPAN(@1, @4); CALL(procState($1, true)); }
        ;

OldInvariant:
        Expression
        | Expression error ','
        | OldInvariant ',' Expression           { SPAN(@1, @3); CALL(exprBinary(K::AND)); }
        ;

OldTransitions:
        %empty
        | T_TRANS OldTransitionList ';'
        | T_TRANS error ';'
        ;

OldTransitionList:
        OldTransition
        | OldTransitionList ',' OldTransitionOpt
        ;

OldTransition:
        NonTypeId T_ARROW NonTypeId '{'
            { SPAN(@1, @3); CALL(procEdgeBegin($1, $3, true)); }
        OldGuard Sync Assign '}'
            {
                parserState::setLastSource($1);
                SPAN(@1, @8);
                CALL(procEdgeEnd($1, $3));
            }
        ;

OldTransitionOpt:
        T_ARROW NonTypeId '{'
            { SPAN(@1, @2); CALL(procEdgeBegin(parserState::lastSource(), $2, true)); }
        OldGuard Sync Assign '}'
            { SPAN(@1, @7); CALL(procEdgeEnd(parserState::lastSource(), $2)); }
        | OldTransition
        ;

OldGuard:
        %empty
        | T_GUARD OldGuardList ';'              { SPAN(@2, @2); CALL(procGuard()); }
        | T_GUARD OldGuardList error ';'        { SPAN(@2, @3); CALL(procGuard()); }
        ;

OldGuardList:
        Expression
        | OldGuardList ',' Expression           { SPAN(@1, @3); CALL(exprBinary(K::AND)); }
        ;

/* Properties: one per line; empty lines give none. */

PropertyList:
        PropertyList2 Property
        ;

PropertyList2:
        %empty
        | PropertyList2 Property '\n'
        ;

Property:
        %empty
        | Expression                            { SPAN(@1, @1); CALL(property()); }
        | T_CONTROL ':' Expression
            {
                SPAN(@1, @3);
                CALL(exprUnary(K::CONTROL));
                SPAN(@1, @3);
                CALL(property());
            }
        ;

%%

namespace
{
    // Token names as messages show them. The skeleton's own names for the
    // end of input and the undefined token read differently.
    const char* symbolName(yysymbol_kind_t symbol)
    {
        switch (symbol) {
        case YYSYMBOL_YYEOF: return "$end";
        case YYSYMBOL_YYUNDEF: return "$undefined";
        case YYSYMBOL_YYerror: return "error";
        default: break;
        }
        const char* name = yysymbol_name(symbol);
        if (std::string(name) == "'\\''") {
            return "'''";
        }
        return name;
    }
}

// "syntax error, unexpected T, expecting A or B": the expected tokens are
// listed only when there are at most four of them.
static int yyreport_syntax_error(const yypcontext_t* context)
{
    constexpr int maxExpected = 4;
    yysymbol_kind_t expected[maxExpected];
    int count = yypcontext_expected_tokens(context, expected, maxExpected);
    if (count < 0) {
        return count;
    }
    yysymbol_kind_t unexpected = yypcontext_token(context);
    if (unexpected == YYSYMBOL_YYEMPTY) {
        reportParseError("syntax error");
        return 0;
    }
    std::string message = "syntax error, unexpected ";
    message += symbolName(unexpected);
    for (int i = 0; i < count; ++i) {
        message += i == 0 ? ", expecting " : " or ";
        message += symbolName(expected[i]);
    }
    reportParseError(message.c_str());
    return 0;
}
