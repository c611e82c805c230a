#ifndef MODEL_MODEL_ELEMENT_H
#define MODEL_MODEL_ELEMENT_H

class Edge;
class Location;
class Process;
class System;

class ModelVisitor;

/** A part of the compiled network that a ModelVisitor can walk. */
class ModelElement
{
public:
    virtual ~ModelElement() = default;
    virtual void accept(ModelVisitor& visitor) = 0;
};

/** Walker of the compiled network; every visit does nothing by default. */
class ModelVisitor
{
public:
    virtual ~ModelVisitor() = default;
    virtual void visitSystem(System* system) { (void)system; }
    virtual void visitProcess(Process* process) { (void)process; }
    virtual void visitLocation(Location* location) { (void)location; }
    virtual void visitEdge(Edge* edge) { (void)edge; }
};

#endif
