/* pair_walk_x86_64.S - two tree walks in one loop (see pair_walk.h).
 *
 * Why assembly: a walk is a chain of dependent loads, about eight cycles a
 * node, that uses a fraction of what the core can issue, and it ends at an
 * unpredictable depth, so its exit branch mispredicts about once per walk.
 * Two walks in one loop overlap their chains and share one exit test. The
 * loop needs 14 live registers (the searching one 15, with its step count
 * on the stack); gcc's version of the same C++ kept some of them on the
 * stack, and the reloads on the chains cost what the overlap gained. This file is the loop alone; everything around it is C++, and a
 * build without it (ROMTOOLS_PORTABLE, or another target) enters the two
 * positions one after the other, which builds the same trees.
 *
 * int32_t kelp_pair_walk(const encoder_state* s, pair_walk* walk)
 *
 * Each step looks at one node of each walk: its left and right links and
 * bytes 1..8 of its string (big-endian, so they compare like the bytes)
 * are loaded, the walk goes right when its key is greater and left when
 * smaller. A walk that runs off its tree is at NO_LINK, whose links are
 * NO_LINK, so it stays there while the other goes on; `last` keeps the
 * node it ended below. Returns 0 when both have ended so, each position
 * (position[]) then placed as a child of its last node, as place_below
 * does. Returns 1 on a full match (bytes 1..17 of a node equal the key's;
 * a node equal in bytes 1..8 only is passed by bytes 9..16 and 17 here):
 * node[] is then the node each walk goes on from, not yet looked at, or
 * NO_LINK for one that has ended below last[], and nothing is placed.
 * Returns 2, with node[] and last[] the same way, after KELP_PAIR_BUDGET
 * steps.
 */
#include "pair_walk_layout.h"

/* The same test as pair_walk.h's: nothing for another target (a 32-bit or
 * x32 build on an x86-64 host). */
#if defined(__x86_64__) && !defined(__ILP32__)

        .intel_syntax noprefix
        .text

/* Pieces both loops use, written once. Each names the registers it works
 * on; rdi is the state and rsi the walk's struct throughout. */

        .macro  save_registers
        push    rbx
        push    rbp
        push    r12
        push    r13
        push    r14
        push    r15
        .endm

        .macro  restore_registers_and_return
        pop     r15
        pop     r14
        pop     r13
        pop     r12
        pop     rbp
        pop     rbx
        ret
        .endm

/* node's left and right links, and bytes 1..8 of its string big-endian */
        .macro  load_node node, left, right, head
        mov     \left, [rdi + \node * 4 + KELP_STATE_LEFT]
        mov     \right, [rdi + \node * 4 + KELP_STATE_RIGHT]
        mov     \head, [rdi + \node + KELP_STATE_WINDOW + 1]
        .endm

/* Both walks' nodes, as each loop's step starts: r8's links in eax (left)
 * and edx (right) and its bytes 1..8 in rbx; r9's in r12d, r13d and rbp. */
        .macro  load_pair_nodes
        load_node r8, eax, edx, rbx
        load_node r9, r12d, r13d, rbp
        bswap   rbx
        bswap   rbp
        .endm

/* For a node equal to the key in bytes 1..8: the flags of the key's bytes
 * 9..16 against the node's, and when those are equal too, of byte 17 (ZF
 * then means a full match); to \differ at once when bytes 9..16 differ.
 * head and head32 are one register, in its 64- and 32-bit names. */
        .macro  compare_tail node, head, head32, tail, end, differ
        mov     \head, [rdi + \node + KELP_STATE_WINDOW + 9]
        bswap   \head
        cmp     [rsi + \tail], \head
        jne     \differ
        movzx   \head32, byte ptr [rdi + \node + KELP_STATE_WINDOW + 17]
        cmp     [rsi + \end], \head32
        .endm

/* The position at [rsi + position] becomes node's right child when the
 * flags say its string is above node's, its left child otherwise, and
 * node its parent. */
        .macro  link_below node, position
        lea     rax, [rdi + \node * 4 + KELP_STATE_LEFT]
        lea     rdx, [rdi + \node * 4 + KELP_STATE_RIGHT]
        cmova   rax, rdx
        mov     edx, [rsi + \position]
        mov     [rax], edx
        mov     [rdi + rdx * 4 + KELP_STATE_PARENT], \node\()d
        .endm

        .globl  kelp_pair_walk
        .hidden kelp_pair_walk
        .type   kelp_pair_walk, @function
        .p2align 5
kelp_pair_walk:
        save_registers
        mov     r10, [rsi + KELP_PAIR_KEY_A]
        mov     r11, [rsi + KELP_PAIR_KEY_B]
        mov     r8d, [rsi + KELP_PAIR_NODE_A]
        mov     r9d, [rsi + KELP_PAIR_NODE_B]
        mov     r14d, r8d
        mov     r15d, r9d
        mov     ecx, KELP_PAIR_BUDGET
        .p2align 4
1:      /* r8 / r9: the nodes; r10 / r11: the keys; r14 / r15: last */
        load_pair_nodes
        cmp     rbx, r10
        je      5f
        cmp     r10, rbx
        cmova   eax, edx
6:      cmp     rbp, r11
        je      7f
        cmp     r11, rbp
        cmova   r12d, r13d
8:      cmp     r8d, KELP_NO_LINK
        cmovne  r14d, r8d
        cmp     r9d, KELP_NO_LINK
        cmovne  r15d, r9d
        mov     r8d, eax
        mov     r9d, r12d
        and     eax, r12d
        cmp     eax, KELP_NO_LINK
        je      2f
        dec     ecx
        jnz     1b
        mov     eax, 2
        jmp     4f
3:      mov     eax, 1
4:      mov     [rsi + KELP_PAIR_NODE_A], r8d
        mov     [rsi + KELP_PAIR_NODE_B], r9d
        mov     [rsi + KELP_PAIR_LAST_A], r14d
        mov     [rsi + KELP_PAIR_LAST_B], r15d
        jmp     15f
        /* Both ended: each position becomes the child of its last node on
         * the side its string is on, found by one more comparison (bytes
         * 1..8, or after them 9..16 and 17: they are not all equal, or the
         * walk would have stopped on a full match). */
2:      mov     rbx, [rdi + r14 + KELP_STATE_WINDOW + 1]
        bswap   rbx
        cmp     r10, rbx
        je      11f
12:     link_below r14, KELP_PAIR_POSITION_A
        mov     rbp, [rdi + r15 + KELP_STATE_WINDOW + 1]
        bswap   rbp
        cmp     r11, rbp
        je      13f
14:     link_below r15, KELP_PAIR_POSITION_B
        xor     eax, eax
15:     restore_registers_and_return
        /* Bytes 1..8 of walk a's node equal its key: bytes 9..16 decide,
         * then byte 17; all equal is a full match, left to the caller. */
5:      compare_tail r8, rbx, ebx, KELP_PAIR_TAIL_A, KELP_PAIR_END_A, 9f
        je      3b
9:      cmova   eax, edx
        jmp     6b
        /* The same for walk b. */
7:      compare_tail r9, rbp, ebp, KELP_PAIR_TAIL_B, KELP_PAIR_END_B, 10f
        je      3b
10:     cmova   r12d, r13d
        jmp     8b
        /* The placements' comparisons past bytes 1..8. */
11:     compare_tail r14, rbx, ebx, KELP_PAIR_TAIL_A, KELP_PAIR_END_A, 12b
        jmp     12b
13:     compare_tail r15, rbp, ebp, KELP_PAIR_TAIL_B, KELP_PAIR_END_B, 14b
        jmp     14b
        .size   kelp_pair_walk, . - kelp_pair_walk

/* int32_t kelp_pair_search(const encoder_state* s, pair_search* walk)
 * int32_t kelp_pair_search_lzcnt(const encoder_state* s, pair_search* walk)
 *
 * The same two walks, each also keeping the longest match it meets as
 * best = miss << 12 | position, where miss is 8 - length (bytes 1..8): a
 * node replaces it only when its miss is strictly smaller, which is
 * node's (miss << 12 | node) < (best & ~0xFFF). A walk that runs off its
 * tree goes on at NO_LINK, as in kelp_pair_walk, where it offers best
 * itself in place of a match, and its last node is kept (in a register:
 * the steps left are counted on the stack instead). A walk's next node is
 * taken with a plain move, so the select that would keep an ended walk on
 * its last node is not on the chain of loads. node[] is always a node of
 * the tree on return. Returns 0 when both have ended:
 * each position (position[]) is then placed as a child of the node its
 * walk ended below, and the two matches are stored in best_length /
 * best_position and next_best_length / next_best_position. Returns 1 when a node's bytes
 * 1..8 equal its key, or 2 after KELP_PAIR_BUDGET steps: node[] is the
 * node each walk goes on from (the last one, for a walk that has ended),
 * and best[] the best of the nodes above it.
 */
/* Two forms: kelp_pair_search finds the XOR's highest set bit with BSR,
 * which every x86-64 has; kelp_pair_search_lzcnt with LZCNT, for the CPUs
 * that have it (the encoder asks CPUID). On AMD's cores BSR takes several
 * micro-ops and cycles where LZCNT takes one: 3% of the random input's
 * time. */
/* The match node offers, in best's form (miss << 12 | node), taken into
 * best when its miss is strictly smaller: head holds node's bytes 1..8 and
 * is used up, scratch gets best's miss part, and last takes node unless
 * node is NO_LINK, whose offer is best's own (no change). head and head32
 * are one register; with lzcnt the bit scan is LZCNT, otherwise BSR. */
        .macro  offer_match node, key, head, head32, best, scratch, last, lzcnt
        xor     \head, \key
        .if \lzcnt
        lzcnt   \head, \head
        xor     \head32, 63
        .else
        bsr     \head, \head
        .endif
        and     \head32, 0x38
        shl     \head32, 9
        or      \head32, \node\()d
        mov     \scratch, \best
        and     \scratch, -4096
        cmp     \node\()d, KELP_NO_LINK
        cmove   \head32, \scratch
        cmovne  \last, \node\()d
        cmp     \head32, \scratch
        cmovb   \best, \head32
        .endm

/* best (miss << 12 | position) as a length and a position in the state. */
        .macro  store_match best, length, position
        mov     eax, \best
        shr     eax, 12
        mov     edx, 8
        sub     edx, eax
        mov     [rdi + \length], edx
        and     \best, 4095
        mov     [rdi + \position], \best
        .endm

        .macro  pair_search name, lzcnt
        .globl  \name
        .hidden \name
        .type   \name, @function
        .p2align 5
\name:
        save_registers
        mov     r10, [rsi + KELP_PAIR_KEY_A]
        mov     r11, [rsi + KELP_PAIR_KEY_B]
        mov     r8d, [rsi + KELP_PAIR_NODE_A]
        mov     r9d, [rsi + KELP_PAIR_NODE_B]
        mov     r14d, [rsi + KELP_PAIR_BEST_A]
        mov     r15d, [rsi + KELP_PAIR_BEST_B]
        push    rsi
        push    KELP_PAIR_BUDGET        /* [rsp]: the steps left */
        mov     esi, r8d
        mov     ecx, r9d
        .p2align 4
1:      /* r8 / r9: the nodes; r10 / r11: the keys; r14 / r15: best;
         * esi / ecx: the last nodes that were not NO_LINK */
        load_pair_nodes
        cmp     rbx, r10
        je      3f
        cmp     rbp, r11
        je      3f
        cmp     r10, rbx
        cmova   eax, edx
        cmp     r11, rbp
        cmova   r12d, r13d
        /* miss << 12 | node: the index of the XOR's highest set bit, whose
         * byte is the miss; a walk at NO_LINK offers best itself, which
         * changes nothing */
        offer_match r8, r10, rbx, ebx, r14d, edx, esi, \lzcnt
        offer_match r9, r11, rbp, ebp, r15d, r13d, ecx, \lzcnt
        mov     r8d, eax
        mov     r9d, r12d
        and     eax, r12d
        cmp     eax, KELP_NO_LINK
        je      2f
        dec     dword ptr [rsp]
        jnz     1b
        mov     eax, 2
        jmp     4f
3:      mov     eax, 1
        /* a walk at NO_LINK goes on from its last node (meeting it again
         * changes nothing) */
4:      cmp     r8d, KELP_NO_LINK
        cmove   r8d, esi
        cmp     r9d, KELP_NO_LINK
        cmove   r9d, ecx
        pop     rsi
        pop     rsi
        mov     [rsi + KELP_PAIR_NODE_A], r8d
        mov     [rsi + KELP_PAIR_NODE_B], r9d
        mov     [rsi + KELP_PAIR_BEST_A], r14d
        mov     [rsi + KELP_PAIR_BEST_B], r15d
        jmp     5f
        /* Both ended: each position becomes the child of its last node on
         * the side its string is on (bytes 1..8 differ there, or the walk
         * would have stopped), and the matches go to best_length /
         * best_position and next_best_length / next_best_position. */
2:      mov     r8d, esi
        mov     r9d, ecx
        pop     rsi
        pop     rsi
        mov     rbx, [rdi + r8 + KELP_STATE_WINDOW + 1]
        bswap   rbx
        cmp     r10, rbx
        link_below r8, KELP_SEARCH_POSITION_A
        mov     rbp, [rdi + r9 + KELP_STATE_WINDOW + 1]
        bswap   rbp
        cmp     r11, rbp
        link_below r9, KELP_SEARCH_POSITION_B
        store_match r14d, KELP_STATE_BEST_LENGTH, KELP_STATE_BEST_POSITION
        store_match r15d, KELP_STATE_NEXT_BEST_LENGTH, KELP_STATE_NEXT_BEST_POSITION
        xor     eax, eax
5:      restore_registers_and_return
        .size   \name, . - \name
        .endm

        pair_search kelp_pair_search, 0
        pair_search kelp_pair_search_lzcnt, 1

#endif

/* No executable stack wanted. */
        .section .note.GNU-stack, "", @progbits
