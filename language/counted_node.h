// Reference counting shared by the handles of types, expressions, symbols
// and scopes. Each node keeps a plain int count; the handles are the only
// owners. Single-threaded.
#ifndef LANGUAGE_COUNTED_NODE_H
#define LANGUAGE_COUNTED_NODE_H

namespace VOSK
{
    namespace counted
    {
        /** Adds a reference to the node (if any) and returns it. */
        template <typename Node>
        Node* retain(Node* node)
        {
            if (node) ++node->count;
            return node;
        }

        /** Drops a reference; the last one deletes the node. */
        template <typename Node>
        void release(Node* node)
        {
            if (node && --node->count == 0) delete node;
        }

        /** Makes mine hold theirs. The new node is taken before the old
         * one is released, so assigning a handle to itself is safe. */
        template <typename Node>
        void assign(Node*& mine, Node* theirs)
        {
            retain(theirs);
            release(mine);
            mine = theirs;
        }
    }
}

#endif
